// Mapping between the Windows paths that the application holds (code page 936,
// backslashes) and the host's file system names (UTF-8, slashes). Every posix
// file operation goes through it, so that the application never sees a host
// name and the host never sees a code page 936 byte.
#pragma once

#include <string>

// "\" becomes "/" and the text is converted from code page 936 to UTF-8.
// Bytes that do not form a code page 936 character are kept as they are, so a
// name that is not valid text still reaches the file system unchanged. A null
// path gives the empty name.
std::string TolvaneHostPath(const char* windowsPath);

// The reverse: UTF-8 to code page 936 and "/" to "\". Bytes that have no code
// page 936 form are kept as they are.
std::string TolvaneWindowsPath(const std::string& hostPath);

// True when the host name and its Windows path map onto each other: it holds
// no backslash (the Windows side would take it for a separator) and every
// character has a code page 936 form. A name that fails would reach another
// file or folder when mapped back.
bool TolvaneHostPathRoundTrips(const std::string& hostPath);

// The host path of the running executable, or empty when it cannot be read.
std::string TolvaneExecutableHostPath();
