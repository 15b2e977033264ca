// Helpers for the window-system tests: a plain window class that records
// what it receives, and threads started through the system interface.
#pragma once

#include "platform/system.h"

#include <atomic>
#include <vector>

// A top-level window of class "UiTestWindow" on the calling thread. Its
// procedure records every message; messages from WM_USER on answer with
// their wParam + 1, and WM_USER + 100 sends WM_USER to the window in lParam
// first (for nested sends).
HWND CreateRecordingWindow(const char* title);
std::vector<UINT> RecordedMessages(HWND hwnd);
DWORD LastHandlingThread();

// Runs body on a new thread and returns its handle.
HANDLE StartThread(DWORD (*body)(void*), void* argument);
void JoinThread(HANDLE thread);

// Waits (bounded, polling) until flag is set; false if it never was.
bool WaitUntil(const std::atomic<bool>& flag);
