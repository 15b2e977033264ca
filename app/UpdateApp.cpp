#include "app/UpdateApp.h"

#include "ui/UpdateDlg.h"
#include "update/InstallDirectory.h"
#include "update/Install.h"
#include "update/RunMessages.h"
#include "update/Transaction.h"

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
    // An installation cut short is made whole before anything reads the
    // folder, Config.ini's version among it.
    RecoverInterruptedInstallation(strDirectory);

    CString strCommandLine = m_lpCmdLine;
    CString strConfigured = ReadIniVersion(GetConfigPath(strDirectory), "");

    CUpdateDlg dlg;
    m_pMainWnd = &dlg;
    dlg.m_strVersion = strCommandLine.IsEmpty() ? strConfigured : strCommandLine;
    dlg.m_pState->m_strInstallDirectory = strDirectory;
    dlg.DoModal();
    if (dlg.m_pState != NULL) {
        // The worker may still be running: only what it recorded before the
        // run ended counts.
        m_nExitCode = dlg.m_pState->Result();
        StartReaderIfOwed(*dlg.m_pState, strDirectory);
    }
    return FALSE;
}

int CUpdateApp::ExitInstance()
{
    return m_nExitCode;
}
