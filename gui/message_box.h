#pragma once

// Shows the client's message boxes as real dialogs. When the environment sets
// ZADIZARIRU_MESSAGES=stderr (unattended runs, end-to-end tests) the messages
// are written to the standard error stream instead and answered with the
// first button, so nothing waits for a click that cannot come.
void InstallGuiMessageBoxes();
