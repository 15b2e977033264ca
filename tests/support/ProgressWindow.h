// A real progress bar owned by a thread of its own that pumps messages, as
// the dialog's bar is owned by the user-interface thread while the worker
// downloads: PBM_SETPOS sent from the test's thread waits until that thread
// has handled it.
#pragma once

#include "platform/system.h"

#include <thread>

class ProgressWindow {
public:
    // Creates the bar with the range 0 to 65535 and the position 0.
    ProgressWindow();
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    HWND Handle() const { return m_hWnd; }
    int Position() const;
    void SetPosition(int nPosition) const;

private:
    void Run();

    HWND m_hWnd = nullptr;
    DWORD m_dwThreadId = 0;
    std::thread m_thread;
};
