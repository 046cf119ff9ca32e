#pragma once

#include <functional>

// Generous enough for a loaded CI machine; a test that expects something
// slower passes its own deadline.
constexpr int DefaultWaitMs = 60000;

// Serves the event loop (deferred deletes included) until done() holds.
// False when the deadline passed first.
bool WaitUntil(const std::function<bool()> &done, int deadlineMs = DefaultWaitMs);
