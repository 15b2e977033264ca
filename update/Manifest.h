// The server's reply to the version check: the up-to-date form, and the
// manifest "version|name,name,...," with the names the updater may use.
#pragma once

#include "platform/toolkit/toolkit.h"

// Splits strText at every occurrence of strSeparator (double-byte aware) into
// arrResult, which is emptied first. n occurrences give n + 1 pieces; empty
// pieces stay in place.
void SplitText(CString strText, CString strSeparator, CStringArray& arrResult);

// True when the reply begins with the four bytes "done".
bool IsUpToDateReply(const CString& strReply);

// True when a listed name stays inside the installation directory: it does
// not begin with "\" or "/", holds no ":" and no ".." path component.
bool IsProcessedName(const CString& strName);

// The names of the file list that pass the check above: the pieces before
// the last one, skipping those that would leave the installation directory.
// The passes use only those that SelectListedFiles (ListedFiles.h) keeps.
void GetProcessedNames(const CStringArray& arrFileList, CStringArray& arrNames);

// "检测到新版本:" + the new version + "  正在升级到新版本.".
CString NewVersionStatus(const CString& strVersion);
