// The application object and the toolkit's process-wide services. The program
// defines exactly one object of a class derived from CWinApp at namespace
// scope; the toolkit's WinMain initialises it and calls InitInstance. When
// InitInstance returns FALSE, the process ends at once with ExitInstance's
// result, without running static destructors, so nothing can race a worker
// thread that is still running. Otherwise the message loop runs until
// WM_QUIT and the process ends the same way.
#pragma once

#include <atomic>

#include "platform/system.h"
#include "text.h"
#include "window.h"

// The application's main window, read by other threads without a lock. It
// reads like the plain pointer of MFC (assignment, comparison, ->), but every
// access is atomic, so a worker thread reading it while the user-interface
// thread clears it reads either the old or the new value. It also keeps the
// window's handle apart from the object, so other threads can reach the
// window (the message box's owner) without touching the object, which its
// own thread may be destroying.
class CMainWndPointer {
public:
    CMainWndPointer() : m_pWnd(nullptr), m_hWnd(nullptr) {}
    CMainWndPointer(const CMainWndPointer&) = delete;
    CMainWndPointer& operator=(CWnd* pWnd);
    CMainWndPointer& operator=(const CMainWndPointer&) = delete;
    operator CWnd*() const { return m_pWnd.load(); }
    CWnd* operator->() const { return m_pWnd.load(); }

    // The main window's handle, NULL when there is none; set by the dialog
    // once its window exists.
    HWND GetWindowHandle() const { return m_hWnd.load(); }
    void SetWindowHandle(HWND hWnd) { m_hWnd.store(hWnd); }

private:
    std::atomic<CWnd*> m_pWnd;
    std::atomic<HWND> m_hWnd;
};

class CWinApp : public CCmdTarget {
public:
    // A NULL name takes the executable's file name without its extension.
    explicit CWinApp(LPCSTR lpszAppName = NULL);
    ~CWinApp() override;

    // Called once on the first thread; FALSE ends the process at once.
    virtual BOOL InitInstance();
    // The process's exit code; 0 unless a derived class says otherwise.
    virtual int ExitInstance();
    // The application's message loop, entered when InitInstance returns TRUE;
    // returns ExitInstance's result once WM_QUIT arrives.
    virtual int Run();

    // Makes the object ready for InitInstance: the instance handle, the
    // application name and title, and the command-line text. WinMain calls
    // it; tests may call it directly.
    void InitApplication(HINSTANCE hInstance, int nCmdShow);

    LPCSTR m_pszAppName;  // the application title: caption of message boxes
    LPCSTR m_pszExeName;  // the executable's file name without its extension
    HINSTANCE m_hInstance;
    LPSTR m_lpCmdLine;  // the command-line text (AfxSkipProgramName)
    int m_nCmdShow;
    CMainWndPointer m_pMainWnd;

    DECLARE_MESSAGE_MAP()

private:
    CString m_strAppName;
    CString m_strExeName;
};

// The command-line text that a window program receives: the command line
// without its first token (the program's name, in which a double-quoted part
// may hold blanks) and without the bytes up to 0x20 that follow it. The rest
// is returned whole, quotes and trailing blanks included. The result points
// into pszCommandLine.
LPCSTR AfxSkipProgramName(LPCSTR pszCommandLine);
LPSTR AfxSkipProgramName(LPSTR pszCommandLine);

// The file name of a Windows path without its directory and extension. The
// separator and the dot are searched double-byte-aware.
CString AfxGetFileTitle(LPCSTR pszPath);

CWinApp* AfxGetApp();
// The application's main window; NULL before it is set and after its window
// has been destroyed.
CWnd* AfxGetMainWnd();
LPCSTR AfxGetAppName();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();

// The application message box: modal, with an OK button unless the type names
// other buttons, the warning icon when the type names no icon, and the
// application title as caption. It is owned by the main window while that
// window exists, from whichever thread it is called, so the main window
// cannot be used behind it; it returns when the user closes it.
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
