#pragma once

#include "platform/toolkit/toolkit.h"

// The text up to and including the last backslash of a path, found so that a
// 0x5C trail byte of a double-byte character is not taken for one; empty when
// the path has no backslash.
CString DirectoryOf(const CString& strPath);

// The updater's own directory, ending in a backslash (or empty when its path
// has none). False, with the text empty, when the path is not known whole:
// the system gives none, or it is 260 bytes or longer, so that a 260-byte
// buffer would hold it cut and name another folder.
bool FindInstallDirectory(CString& strDirectory);

// The same directory, or the empty text when FindInstallDirectory fails.
CString GetInstallDirectory();
