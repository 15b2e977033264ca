#include "app.h"

#include "errors.h"

static CWinApp* g_pApp = NULL;

CMainWndPointer& CMainWndPointer::operator=(CWnd* pWnd)
{
    m_hWnd.store(pWnd != nullptr ? pWnd->m_hWnd : nullptr);
    m_pWnd.store(pWnd);
    return *this;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR lpszAppName)
    : m_pszAppName(NULL),
      m_pszExeName(NULL),
      m_hInstance(NULL),
      m_lpCmdLine(NULL),
      m_nCmdShow(SW_SHOWNORMAL),
      m_strAppName(lpszAppName)
{
    if (g_pApp == NULL)
        g_pApp = this;
    if (lpszAppName != NULL)
        m_pszAppName = m_strAppName;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = NULL;
}

// The program's entry point on both builds. It lives in this file because
// the program's application object always pulls this file into the link,
// while the system's start-up code asks for WinMain only after the program's
// libraries were searched. The process ends here, never by returning: static
// destructors must not run while a worker thread may still use the objects
// they destroy.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int nCmdShow)
{
    CWinApp* pApp = AfxGetApp();
    if (pApp == NULL)
        ::ExitProcess(1);
    pApp->InitApplication(hInstance, nCmdShow);
    if (!pApp->InitInstance())
        ::ExitProcess(static_cast<UINT>(pApp->ExitInstance()));
    ::ExitProcess(static_cast<UINT>(pApp->Run()));
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

int CWinApp::Run()
{
    MSG msg;
    while (::GetMessageA(&msg, NULL, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return ExitInstance();
}

void CWinApp::InitApplication(HINSTANCE hInstance, int nCmdShow)
{
    m_hInstance = hInstance != NULL ? hInstance : ::GetModuleHandleA(NULL);
    m_nCmdShow = nCmdShow;

    // The system's start-up code hands WinMain a command-line tail that
    // treats bytes from 0x80 up as blanks, which breaks double-byte program
    // paths; the full command line is split here instead.
    m_lpCmdLine = AfxSkipProgramName(::GetCommandLineA());

    // Room for the longest path the system gives: a path cut at MAX_PATH
    // bytes would end inside a folder's name and give that for the title.
    const DWORD dwSize = 32768;
    CString strModule;
    LPSTR pszModule = strModule.GetBuffer(static_cast<int>(dwSize));
    DWORD dwLength = ::GetModuleFileNameA(NULL, pszModule, dwSize);
    if (dwLength >= dwSize)
        dwLength = dwSize - 1;
    pszModule[dwLength] = '\0';
    strModule.ReleaseBuffer(static_cast<int>(dwLength));
    m_strExeName = AfxGetFileTitle(strModule);
    m_pszExeName = m_strExeName;
    if (m_pszAppName == NULL) {
        m_strAppName = m_strExeName;
        m_pszAppName = m_strAppName;
    }
}

LPCSTR AfxSkipProgramName(LPCSTR pszCommandLine)
{
    if (pszCommandLine == NULL)
        return "";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pszCommandLine);
    bool bInQuotes = false;
    while (*p != '\0' && (bInQuotes || *p > ' ')) {
        if (*p == '"')
            bInQuotes = !bInQuotes;
        p += AfxCharLength(reinterpret_cast<LPCSTR>(p));
    }
    while (*p != '\0' && *p <= ' ')
        ++p;
    return reinterpret_cast<LPCSTR>(p);
}

LPSTR AfxSkipProgramName(LPSTR pszCommandLine)
{
    return const_cast<LPSTR>(AfxSkipProgramName(static_cast<LPCSTR>(pszCommandLine)));
}

CString AfxGetFileTitle(LPCSTR pszPath)
{
    CString strName(pszPath);
    int nSeparator = strName.ReverseFind('\\');
    if (nSeparator >= 0)
        strName = strName.Mid(nSeparator + 1);
    int nDot = strName.ReverseFind('.');
    if (nDot >= 0)
        strName = strName.Left(nDot);
    return strName;
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}

CWnd* AfxGetMainWnd()
{
    return g_pApp != NULL ? static_cast<CWnd*>(g_pApp->m_pMainWnd) : NULL;
}

LPCSTR AfxGetAppName()
{
    return g_pApp != NULL ? g_pApp->m_pszAppName : NULL;
}

HINSTANCE AfxGetInstanceHandle()
{
    return ::GetModuleHandleA(NULL);
}

HINSTANCE AfxGetResourceHandle()
{
    return ::GetModuleHandleA(NULL);
}

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT)
{
    if ((nType & MB_ICONMASK) == 0)
        nType |= MB_ICONEXCLAMATION;
    // Owned by the main window on every thread: the window is disabled while
    // the box is open, so it cannot be closed or used behind the box. The
    // handle, not the window object, is read here, as the object may be
    // going away on its own thread; a handle whose window is gone is simply
    // no owner.
    HWND hOwner = g_pApp != NULL ? g_pApp->m_pMainWnd.GetWindowHandle() : NULL;
    if (hOwner != NULL && !::IsWindow(hOwner))
        hOwner = NULL;
    return ::MessageBoxA(hOwner, lpszText, AfxGetAppName(), nType);
}
