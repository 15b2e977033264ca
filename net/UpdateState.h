// The state that the progress dialog shares with the worker and the file
// download. The dialog creates it before it starts the worker and both hold a
// reference; whoever lets go last frees it. So the worker never touches the
// dialog object, which start-up destroys right after the modal run, and the
// window handles it keeps are safe to use after their windows are gone (the
// messages then fail).
#pragma once

#include "platform/toolkit/toolkit.h"

#include <atomic>

class CUpdateState {
public:
    CUpdateState() = default;
    CUpdateState(const CUpdateState&) = delete;
    CUpdateState& operator=(const CUpdateState&) = delete;

    void AddRef() { InterlockedIncrement(&m_nRefs); }
    void Release()
    {
        if (InterlockedDecrement(&m_nRefs) == 0)
            delete this;
    }

    CString m_strVersion;  // copied before the worker starts, then only read
    LONG m_nDownloaded = 0;  // bytes of the whole run; worker only
    DWORD m_dwStartTick = 0;  // tick of the first download; worker only
    HWND m_hWnd = nullptr;  // the dialog's window
    HWND m_hProgress = nullptr;  // the progress bar's window

    // The run's result, which becomes the process's exit code: 0 once the
    // run has succeeded (installed, or up to date), non-zero until then and
    // after any failure. The worker records a success before it posts the
    // message that ends the modal run, so start-up, which reads it after that
    // run, never sees a success too late; a run the user closes before it
    // succeeded ends non-zero.
    void RecordResult(int nResult) { m_nResult.store(nResult == 0 ? 0 : 1); }
    int Result() const { return m_nResult.load(); }

private:
    ~CUpdateState() = default;
    LONG volatile m_nRefs = 1;
    std::atomic<int> m_nResult{1};
};
