#include "update/InstallDirectory.h"

namespace {

// The longest module path the updater accepts: what 260 bytes hold with the
// terminator.
const DWORD kLongestModulePath = MAX_PATH - 1;

}  // namespace

CString DirectoryOf(const CString& strPath)
{
    return strPath.Left(strPath.ReverseFind('\\') + 1);
}

bool FindInstallDirectory(CString& strDirectory)
{
    strDirectory.Empty();
    // The buffer has room to spare. Windows shows a path too long for the
    // buffer by filling it; Wine converts the wide path and cuts it at a
    // character's end without a word. Only a buffer longer than any accepted
    // path shows the cut on both.
    char szPath[2 * MAX_PATH] = {0};
    DWORD dwLength = GetModuleFileNameA(NULL, szPath, sizeof(szPath));
    if (dwLength == 0 || dwLength > kLongestModulePath)
        return false;
    szPath[dwLength] = '\0';
    strDirectory = DirectoryOf(szPath);
    return true;
}

CString GetInstallDirectory()
{
    CString strDirectory;
    FindInstallDirectory(strDirectory);
    return strDirectory;
}
