// The files of a manifest that the download and the installation handle. A
// listed name is judged once, here, on what it becomes: its request, its
// staging file and its target. The passes take the paths from the result and
// never form them again, so what was checked is what is used.
#pragma once

#include "platform/toolkit/toolkit.h"
#include "update/ValueArray.h"

struct ListedFile {
    // Position in the file list; a signed manifest's digests pair by it.
    int nPosition = -1;
    CString strName;
    // Download base + name.
    CString strUrl;
    // Installation directory + name + the staging suffix.
    CString strStagingPath;
    // The final place by the installation rules, and the sub-directory that
    // must exist for it (empty when none).
    CString strTarget;
    CString strSubdirectory;
};

typedef CValueArray<ListedFile> ListedFiles;

// Judges one name on its own. It is used only when it passes the described
// check (IsProcessedName) and, besides:
// - it holds no zero byte, no control byte and no cut double-byte character;
// - its URL's object path, as the URL parser forms it, lies below the
//   download base's, with no dot segment even once decoded;
// - its staging path and its target lie inside the directory, the target in
//   it or in its "Bin\" or "Plus\", every path component a plain file name
//   (no empty one, none ending in "." or a blank, no device name);
// - its target does not end in the staging or the backup suffix.
// On success the file holds the paths that the passes use.
bool JudgeListedName(const CString& strName, const CString& strDownloadBase, const CString& strDirectory,
                     ListedFile& file);

// The files that the passes use, in list order: the pieces of the file list
// but its last that pass JudgeListedName and whose staging path and target
// meet no staging path or target of an earlier file, nor one of the
// updater's own files (compared without regard to letter case, as Windows
// does). A later name that would share a path with an earlier one is
// skipped; a repeated name is kept once.
void SelectListedFiles(const CStringArray& arrFileList, const CString& strDownloadBase, const CString& strDirectory,
                       ListedFiles& files);
