// The files of a manifest that the download and the installation handle. A
// listed name is judged once, here, on what it becomes: its request, its
// staging file and its target. The passes take the paths from the result and
// never form them again, so what was checked is what is used.
#pragma once

#include "platform/toolkit/toolkit.h"
#include "update/ValueArray.h"

// A delta that the release offers for a listed file: fetched into strPath
// and decoded against the installed file, where that is the base, instead
// of fetching the whole file.
struct OfferedDelta {
    // The offer's position in the file list (its digest and size pair by
    // it), or -1: none is offered.
    int nPosition = -1;
    // Download base + the delta's name.
    CString strUrl;
    // Installation directory + the file's name + the delta suffix.
    CString strPath;
    // What the installed file must be: its length and its SHA-256 in
    // lowercase hex, as the offer gives them.
    LONG nBaseLength = 0;
    CString strBaseDigest;
};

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
    OfferedDelta delta;
};

typedef CValueArray<ListedFile> ListedFiles;

// The final place of a listed name by the installation's ending rules, and
// the sub-directory that must exist for it (empty when none). The first
// ending that matches decides, and every occurrence of it is rewritten:
// ".bin" goes to Bin\ without it, ".plus.txt" to Plus\ without it, and
// ".ini.txt" becomes ".ini"; any other name keeps its place.
CString InstallTarget(const CString& strDirectory, const CString& strName, CString& strSubdirectory);

// Judges one name on its own. It is used only when it passes the described
// check (IsProcessedName) and, besides:
// - it holds none of the bytes that the table of name rules refuses
//   (update/NameRules.txt: control bytes, blanks, the characters that make
//   its URL name another file and those that Windows cannot create), and no
//   cut double-byte character;
// - its URL's object path, as the URL parser forms it, lies below the
//   download base's, with no dot segment even once decoded;
// - its staging path and its target lie inside the directory, the target in
//   it or in one of the table's folders ("Bin\", "Plus\"), every path
//   component a plain file name (no empty one, none ending in "." or a
//   blank, no device name of the table);
// - its target does not end in one of the updater's own suffixes.
// On success the file holds the paths that the passes use.
bool JudgeListedName(const CString& strName, const CString& strDownloadBase, const CString& strDirectory,
                     ListedFile& file);

// The files that the passes use, in list order: the pieces of the file list
// but its last that pass the described check (IsProcessedName); the others
// are skipped as if not listed. True when every such name passes
// JudgeListedName and its staging path and target meet no staging path or
// target of an earlier file, nor one of the updater's own files (compared
// without regard to letter case, as Windows does); an exact repeat of a name
// is kept once. False, with files empty, as soon as one does not: the update
// must fail rather than leave a listed file out.
//
// A piece of the form NAME:DELTA:BASELENGTH:BASEDIGEST, which every updater
// skips for its ":", offers the delta served as DELTA for the selected file
// NAME, from a base of that length and SHA-256. The first offer for a file
// whose delta name passes the request's checks is attached to it; any other
// is ignored, and the file is fetched whole.
bool SelectListedFiles(const CStringArray& arrFileList, const CString& strDownloadBase, const CString& strDirectory,
                       ListedFiles& files);
