#include "app/UpdateApp.h"

#include "ui/UpdateDlg.h"
#include "update/InstallDirectory.h"
#include "update/Stages.h"

CUpdateApp theApp;

CUpdateApp::CUpdateApp() {}

CUpdateApp::~CUpdateApp() {}

BOOL CUpdateApp::InitInstance()
{
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    // A cut module path names another folder: nothing is read or written
    // there, the run ends at the failure message.
    CString strDirectory;
    if (!FindInstallDirectory(strDirectory)) {
        AfxMessageBox(kFailureText);
        return FALSE;
    }

    CString strCommandLine = m_lpCmdLine;
    CString strConfigured = ReadIniVersion(GetConfigPath(strDirectory), "");

    CUpdateDlg dlg;
    m_pMainWnd = &dlg;
    dlg.m_strVersion = strCommandLine.IsEmpty() ? strConfigured : strCommandLine;
    dlg.m_pState->m_strInstallDirectory = strDirectory;
    dlg.DoModal();
    return FALSE;
}
