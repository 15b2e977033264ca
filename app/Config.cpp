#include "app/UpdateApp.h"
#include "update/InstallDirectory.h"

CString GetConfigPath()
{
    return GetInstallDirectory() + "Config.ini";
}

CString ReadIniVersion(const CString& strPath, const char* pszDefault)
{
    char szValue[260] = {0};
    DWORD dwLength = GetPrivateProfileStringA("Info", "Ver", pszDefault, szValue, sizeof(szValue), strPath);
    return CString(szValue, static_cast<int>(dwLength));
}
