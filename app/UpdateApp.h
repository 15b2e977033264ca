// The application object: it forms the version text, runs the progress
// dialog modally and ends the process when the dialog closes, with the run's
// result as exit code: 0 when it installed an update or found none to
// install, 1 otherwise.
#pragma once

#include "platform/toolkit/toolkit.h"

class CUpdateApp : public CWinApp {
public:
    CUpdateApp();
    virtual ~CUpdateApp();
    virtual BOOL InitInstance();
    virtual int ExitInstance();

private:
    int m_nExitCode = 1;
};

// The path of "Config.ini" in the updater's own directory.
CString GetConfigPath(const CString& strInstallDirectory);

// The value of key "Ver" in section "Info" of the INI file, or the default.
CString ReadIniVersion(const CString& strPath, const char* pszDefault);
