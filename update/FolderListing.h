// What the installation folders hold, read once. Under Wine every lookup of
// a name that does not exist makes the system read the whole folder again
// (it looks for the name in another letter case), so asking for each missing
// target and backup in turn costs the square of the file count; one listing
// of each folder answers them all.
#pragma once

#include "platform/toolkit/toolkit.h"
#include "update/ValueArray.h"

class FolderListing {
public:
    // Lists the installation directory (ending in a backslash) and its
    // sub-folders Bin\ and Plus\ where they exist.
    explicit FolderListing(const CString& strDirectory);
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // The attributes of a path inside one of the listed folders, as
    // GetFileAttributesA gives them: INVALID_FILE_ATTRIBUTES when nothing is
    // there. The system is asked only where the listing cannot answer alone:
    // a folder that could not be listed, or a name the listing holds in
    // another letter case (one file on Windows, two on posix).
    DWORD GetAttributes(const CString& strPath) const;

    struct Entry {
        CString strName;  // the path relative to the directory
        CString strFolded;  // the same in FoldCase, the order of the listing
        DWORD dwAttributes;
    };

private:

    void List(LPCSTR pszFolder);

    CString m_strDirectory;
    CValueArray<Entry> m_arrEntries;  // sorted by strFolded once listed
    CString m_strUnlisted;  // "1" per folder of kInstallFolders that could not be listed
};
