// The application object: it forms the version text, runs the progress
// dialog modally and ends the process when the dialog closes.
#pragma once

#include "platform/toolkit/toolkit.h"

class CUpdateApp : public CWinApp {
public:
    CUpdateApp();
    virtual ~CUpdateApp();
    virtual BOOL InitInstance();
};

// The path of "Config.ini" in the updater's own directory.
CString GetConfigPath(const CString& strInstallDirectory);

// The value of key "Ver" in section "Info" of the INI file, or the default.
CString ReadIniVersion(const CString& strPath, const char* pszDefault);
