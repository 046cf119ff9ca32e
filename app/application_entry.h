#pragma once

// The process entry: single-instance guard, the hidden main window and the
// message loop. Returns the process exit status.
int RunApplication(int argc, char **argv);
