#pragma once

// The status the process returns when it ends: 0 unless a worker recorded a
// failure (an attachment that could not be read sets -1).
void SetProcessExitStatus(int status);
int ProcessExitStatus();
