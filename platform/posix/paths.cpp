/*
 * Translates file names between the two sides by swapping separators and converting the text,
 * always swapping while the text is UTF-8. The round-trip check runs both translations in turn and
 * compares the result with the start.
 */
#include "platform/posix/paths.h"

#include "platform/posix/charset.h"

#include <climits>
#include <unistd.h>

namespace {

void ReplaceAll(std::string& text, char from, char to)
{
    for (char& c : text) {
        if (c == from)
            c = to;
    }
}

}  // namespace

std::string TolvaneHostPath(const char* windowsPath)
{
    if (windowsPath == nullptr)
        return std::string();
    // Convert first: a 0x5C byte that trails a double-byte character is part
    // of that character, and UTF-8 never holds 0x5C inside a character.
    std::string host = TolvaneConvertText(windowsPath, "UTF-8", "GBK", TolvaneUnconvertible::KeepBytes);
    ReplaceAll(host, '\\', '/');
    return host;
}

std::string TolvaneWindowsPath(const std::string& hostPath)
{
    std::string slashed = hostPath;
    // Done before the conversion, while a slash byte can only be a slash.
    ReplaceAll(slashed, '/', '\\');
    return TolvaneConvertText(slashed, "GBK", "UTF-8", TolvaneUnconvertible::KeepBytes);
}

bool TolvaneHostPathRoundTrips(const std::string& hostPath)
{
    if (hostPath.find('\\') != std::string::npos)
        return false;
    return TolvaneHostPath(TolvaneWindowsPath(hostPath).c_str()) == hostPath;
}

std::string TolvaneExecutableHostPath()
{
    char hostPath[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length; -1 on
    // failure gives the empty name.
    ssize_t length = readlink("/proc/self/exe", hostPath, sizeof(hostPath) - 1);
    return length < 0 ? std::string() : std::string(hostPath, static_cast<size_t>(length));
}
