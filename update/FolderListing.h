// What the installation folders hold, read once. Under Wine every lookup of
// a name that does not exist makes the system read the whole folder again
// (it looks for the name in another letter case), so asking for each missing
// target and backup in turn costs the square of the file count; one listing
// of each folder answers them all.
#pragma once

#include "platform/toolkit/toolkit.h"

class FolderListing {
public:
    // Lists the installation directory (ending in a backslash) and its
    // sub-folders Bin\ and Plus\ where they exist.
    explicit FolderListing(const CString& strDirectory);

    // The attributes of a path inside one of the listed folders, as
    // GetFileAttributesA gives them: INVALID_FILE_ATTRIBUTES when nothing is
    // there. Only a name that the listing holds in some letter case, or one
    // in a folder that could not be listed, is asked of the system, which
    // finds an existing name at once and knows whether letter case counts.
    DWORD GetAttributes(const CString& strPath) const;

private:
    void List(LPCSTR pszFolder);

    CString m_strDirectory;
    // "\n", then each entry's path relative to the directory in FoldCase,
    // each followed by "\n" (no trail byte of code page 936 is a line feed).
    CString m_strFolded;
    bool m_bComplete;  // every folder was listed, or is not there
};
