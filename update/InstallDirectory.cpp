#include "update/InstallDirectory.h"

CString DirectoryOf(const CString& strPath)
{
    return strPath.Left(strPath.ReverseFind('\\') + 1);
}

CString GetInstallDirectory()
{
    char szPath[260] = {0};
    GetModuleFileNameA(NULL, szPath, sizeof(szPath));
    // A path that fills the buffer is not zero-terminated on older systems.
    szPath[sizeof(szPath) - 1] = '\0';
    return DirectoryOf(szPath);
}
