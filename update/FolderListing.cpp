#include "update/FolderListing.h"

#include "platform/toolkit/textrules.h"
#include "update/InstallFolders.h"

#include <algorithm>
#include <cstring>

namespace {

bool EntryBefore(const FolderListing::Entry& left, const FolderListing::Entry& right)
{
    return strcmp(left.strFolded, right.strFolded) < 0;
}

}  // namespace

FolderListing::FolderListing(const CString& strDirectory) : m_strDirectory(strDirectory)
{
    for (LPCSTR pszFolder : kInstallFolders)
        List(pszFolder);
    std::sort(m_arrEntries.begin(), m_arrEntries.end(), EntryBefore);
}

DWORD FolderListing::GetAttributes(const CString& strPath) const
{
    CString strRelative = strPath.Mid(m_strDirectory.GetLength());
    for (int i = 0; i < m_strUnlisted.GetLength(); i++) {
        CString strFolder = kInstallFolders[i];
        if (m_strUnlisted[i] == '1' && strRelative.Left(strFolder.GetLength()) == strFolder)
            return GetFileAttributesA(strPath);
    }
    // A folder is asked for with its trailing backslash, which a file of
    // that name does not answer.
    bool bFolder = !strRelative.IsEmpty() && strRelative[strRelative.GetLength() - 1] == '\\';
    if (bFolder)
        strRelative = strRelative.Left(strRelative.GetLength() - 1);
    Entry key;
    key.strFolded = FoldCase(strRelative);
    const Entry* pFound = std::lower_bound(m_arrEntries.begin(), m_arrEntries.end(), key, EntryBefore);
    if (pFound == m_arrEntries.end() || pFound->strFolded != key.strFolded ||
        (bFolder && (pFound->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0))
        return INVALID_FILE_ATTRIBUTES;
    return pFound->strName == strRelative ? pFound->dwAttributes : GetFileAttributesA(strPath);
}

void FolderListing::List(LPCSTR pszFolder)
{
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA(m_strDirectory + pszFolder + "*", &data);
    if (hFind == INVALID_HANDLE_VALUE) {
        DWORD dwError = GetLastError();
        // A folder that is not there holds nothing; any other failure leaves
        // its names to the system.
        m_strUnlisted += dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND ? '0' : '1';
        return;
    }
    m_strUnlisted += '0';
    do {
        if (strcmp(data.cFileName, ".") == 0 || strcmp(data.cFileName, "..") == 0)
            continue;
        Entry entry;
        entry.strName = CString(pszFolder) + data.cFileName;
        entry.strFolded = FoldCase(entry.strName);
        entry.dwAttributes = data.dwFileAttributes;
        m_arrEntries.push_back(entry);
    } while (FindNextFileA(hFind, &data));
    FindClose(hFind);
}
