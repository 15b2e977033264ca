#include "app/UpdateApp.h"
#include <cstring>

CString GetConfigPath(const CString& strInstallDirectory)
{
    return strInstallDirectory + "Config.ini";
}

CString ReadIniVersion(const CString& strPath, const char* pszDefault)
{
    char szValue[260] = {0};
    DWORD dwLength = GetPrivateProfileStringA("Info", "Ver", pszDefault, szValue, sizeof(szValue), strPath);
    // Wine reads the value as wide text and may report the whole buffer for a
    // double-byte value it had to cut: the text ends at its terminator.
    if (dwLength > sizeof(szValue) - 1)
        dwLength = sizeof(szValue) - 1;
    return CString(szValue, static_cast<int>(strnlen(szValue, dwLength)));
}
