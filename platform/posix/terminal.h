// Terminal mode of the posix build: the program's one dialog shown as a line
// of text, and Ctrl+C as the dialog's close button. Only main() starts it.
#pragma once

#include "platform/system.h"

// Starts drawing the top-level dialog on standard output and routes SIGINT
// to it. Call once, before any window exists.
void TolvaneStartTerminalMode();

// True once terminal mode has started.
bool TolvaneTerminalModeActive();

// Shows a message box's caption and text on the terminal. Returns true when
// standard input is a terminal, so the person can answer with Enter.
bool TolvaneTerminalShowMessageBox(LPCSTR text, LPCSTR caption);

// Reads what the person typed since the box opened, waiting up to timeoutMs.
// Returns true once a line (or the end of input) has arrived.
bool TolvaneTerminalPollAnswer(DWORD timeoutMs);

// True when standard input is no terminal and nothing more can come from it:
// a file, /dev/null, a closed descriptor or a pipe whose writers are gone.
// Reads away what is waiting in a pipe.
bool TolvaneTerminalInputEnded();

// Closes the top-level dialog as its close button would. Returns false when
// there is none.
bool TolvaneTerminalCloseDialog();
