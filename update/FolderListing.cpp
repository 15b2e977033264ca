#include "update/FolderListing.h"

#include "platform/toolkit/textrules.h"
#include "update/InstallFolders.h"

#include <cstring>

FolderListing::FolderListing(const CString& strDirectory) : m_strDirectory(strDirectory), m_strFolded("\n"), m_bComplete(true)
{
    for (LPCSTR pszFolder : kInstallFolders)
        List(pszFolder);
}

DWORD FolderListing::GetAttributes(const CString& strPath) const
{
    // A folder is asked for with its trailing backslash.
    CString strRelative = strPath.Mid(m_strDirectory.GetLength());
    if (!strRelative.IsEmpty() && strRelative[strRelative.GetLength() - 1] == '\\')
        strRelative = strRelative.Left(strRelative.GetLength() - 1);
    if (m_bComplete && strstr(m_strFolded, "\n" + FoldCase(strRelative) + "\n") == NULL)
        return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesA(strPath);
}

void FolderListing::List(LPCSTR pszFolder)
{
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA(m_strDirectory + pszFolder + "*", &data);
    if (hFind == INVALID_HANDLE_VALUE) {
        // A folder that is not there holds nothing; any other failure leaves
        // the names to the system.
        DWORD dwError = GetLastError();
        if (dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_PATH_NOT_FOUND)
            m_bComplete = false;
        return;
    }
    do {
        // No name that Windows allows holds a control character.
        bool bPlain = true;
        for (const char* p = data.cFileName; *p != '\0'; p++)
            bPlain = bPlain && static_cast<unsigned char>(*p) >= ' ';
        if (!bPlain)
            m_bComplete = false;
        m_strFolded += FoldCase(CString(pszFolder) + data.cFileName) + "\n";
    } while (FindNextFileA(hFind, &data));
    FindClose(hFind);
}
