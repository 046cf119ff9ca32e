#pragma once

#include <functional>

// Runs the body of a button, menu or timer handler. A failure never ends the
// program: EAbort (already reported) is dropped, any other error is shown to
// the user with its message. Exceptions must not cross the toolkit's event
// loop, so every handler that can fail runs through this.
void RunGuarded(const std::function<void()> &body);
