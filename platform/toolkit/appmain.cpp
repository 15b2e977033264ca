#include "app.h"

// The program's entry point on both builds. The process ends here, never by
// returning: static destructors must not run while a worker thread may still
// use the objects they destroy.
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
