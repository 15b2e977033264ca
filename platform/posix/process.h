// The process as a whole: its arguments and its end.
#pragma once

#include <sys/types.h>

// Records the program's arguments for GetCommandLineA. main() calls it once,
// before any other thread exists.
void TolvaneRecordArguments(int argc, char** argv);

// Registers a function that ExitProcess runs before the process ends (the
// terminal mode restores the terminal with one). Functions run in the reverse
// order of registration, on the thread that calls ExitProcess.
void TolvaneAtProcessExit(void (*function)(void));

// True when the process has ended: it is gone, or a zombie that is not yet
// reaped and so holds nothing any more.
bool TolvaneProcessHasEnded(pid_t pid);
