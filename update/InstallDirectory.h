#pragma once

#include "platform/toolkit/toolkit.h"

// The text up to and including the last backslash of a path, found so that a
// 0x5C trail byte of a double-byte character is not taken for one; empty when
// the path has no backslash.
CString DirectoryOf(const CString& strPath);

// The updater's own directory, ending in a backslash (or empty).
CString GetInstallDirectory();
