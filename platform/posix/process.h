// The process as a whole: its arguments and its end.
#pragma once

// Records the program's arguments for GetCommandLineA. main() calls it once,
// before any other thread exists.
void TolvaneRecordArguments(int argc, char** argv);

// Registers a function that ExitProcess runs before the process ends (the
// terminal mode restores the terminal with one). Functions run in the reverse
// order of registration, on the thread that calls ExitProcess.
void TolvaneAtProcessExit(void (*function)(void));
