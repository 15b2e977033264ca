// The state of one update run, shared by the progress dialog and the worker;
// the file downloads see only its transfer part. The dialog creates it before
// it starts the worker and both hold a reference; whoever lets go last frees
// it. So the worker never touches the dialog object, which start-up destroys
// right after the modal run, and the window handles it keeps are safe to use
// after their windows are gone (the messages then fail).
#pragma once

#include "net/TransferProgress.h"
#include "platform/toolkit/toolkit.h"

#include <atomic>

class CRunState : public CTransferProgress {
public:
    CRunState() = default;
    CRunState(const CRunState&) = delete;
    CRunState& operator=(const CRunState&) = delete;

    void AddRef() { InterlockedIncrement(&m_nRefs); }
    void Release()
    {
        if (InterlockedDecrement(&m_nRefs) == 0)
            delete this;
    }

    // The dialog's close waits while files are replaced: closing then would
    // end the process half-way through. True when the installation may
    // start; false when the dialog is already closing.
    bool BeginInstallation() { return InterlockedCompareExchange(&m_nInstallGate, kInstalling, kOpen) == kOpen; }
    // Reopens the gate; true when a close came meanwhile and is still owed.
    bool EndInstallation() { return InterlockedExchange(&m_nInstallGate, kOpen) == kCloseOwed; }
    // The user-interface thread asks to close: true when it may close now,
    // false when the close is owed until the installation has ended.
    bool RequestClose()
    {
        LONG nFound = InterlockedCompareExchange(&m_nInstallGate, kClosing, kOpen);
        if (nFound == kOpen || nFound == kClosing)
            return true;
        InterlockedCompareExchange(&m_nInstallGate, kCloseOwed, kInstalling);
        return false;
    }

    // The reader that the check asked to quit. Until the worker starts it
    // again, the process starts it when it ends, so that a failed or closed
    // run never leaves the person without their reader.
    void ReaderAskedToQuit(HANDLE hProcess)
    {
        m_hReader = hProcess;
        m_dwReaderAskedTick = GetTickCount();
        InterlockedExchange(&m_nReaderOwed, 1);
    }
    // When it was asked; read under the same rule as ReaderHandle.
    DWORD ReaderAskedTick() const { return m_dwReaderAskedTick; }
    // True once: the caller starts the reader.
    bool TakeReaderStart() { return InterlockedExchange(&m_nReaderOwed, 0) == 1; }
    // The process of the reader asked to quit, or NULL when it was not found
    // or could not be opened. Read only after TakeReaderStart or by the worker.
    HANDLE ReaderHandle() const { return m_hReader; }

    CString m_strVersion;  // set before the worker starts, then only read
    CString m_strInstallDirectory;  // worked out once at start-up, then only read
    HWND m_hWnd = nullptr;  // the dialog's window
    HWND m_hStatus = nullptr;  // the status line's window

    // The run's result, which becomes the process's exit code: 0 once the
    // run has succeeded (installed, or up to date), non-zero until then and
    // after any failure. The worker records a success before it posts the
    // message that ends the modal run, so start-up, which reads it after that
    // run, never sees a success too late; a run the user closes before it
    // succeeded ends non-zero.
    void RecordResult(int nResult) { m_nResult.store(nResult == 0 ? 0 : 1); }
    int Result() const { return m_nResult.load(); }

private:
    ~CRunState()
    {
        if (m_hReader != NULL)
            CloseHandle(m_hReader);
    }

    static const LONG kOpen = 0;
    static const LONG kInstalling = 1;
    static const LONG kCloseOwed = 2;
    static const LONG kClosing = 3;

    LONG volatile m_nRefs = 1;
    LONG volatile m_nInstallGate = kOpen;
    LONG volatile m_nReaderOwed = 0;
    HANDLE m_hReader = NULL;
    DWORD m_dwReaderAskedTick = 0;
    std::atomic<int> m_nResult{1};
};
