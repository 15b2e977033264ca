#include "app/UpdateApp.h"

#include "ui/UpdateDlg.h"

CUpdateApp theApp;

CUpdateApp::CUpdateApp() {}

CUpdateApp::~CUpdateApp() {}

BOOL CUpdateApp::InitInstance()
{
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CString strCommandLine = m_lpCmdLine;
    CString strConfigured = ReadIniVersion(GetConfigPath(), "");

    CUpdateDlg dlg;
    m_pMainWnd = &dlg;
    dlg.m_strVersion = strCommandLine.IsEmpty() ? strConfigured : strCommandLine;
    dlg.DoModal();
    // The worker may still be running: only what it recorded before the run
    // ended counts.
    if (dlg.m_pState != NULL)
        m_nExitCode = dlg.m_pState->Result();
    return FALSE;
}

int CUpdateApp::ExitInstance()
{
    return m_nExitCode;
}
