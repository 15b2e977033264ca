#include "platform/posix/paths.h"

#include <cerrno>
#include <iconv.h>

namespace {

// Converts with iconv, passing through unchanged every byte that the source
// encoding does not accept. A fresh descriptor per call keeps this safe on any
// thread; paths are short and file operations rare.
std::string ConvertKeepingInvalidBytes(const std::string& text, const char* to, const char* from)
{
    iconv_t converter = iconv_open(to, from);
    if (converter == (iconv_t)-1)
        return text;
    std::string result;
    char buffer[256];
    char* input = const_cast<char*>(text.data());
    size_t inputLeft = text.size();
    while (inputLeft > 0) {
        char* output = buffer;
        size_t outputLeft = sizeof(buffer);
        size_t converted = iconv(converter, &input, &inputLeft, &output, &outputLeft);
        result.append(buffer, output - buffer);
        if (converted != (size_t)-1)
            break;
        if (errno == E2BIG)
            continue;
        // An invalid or incomplete sequence: keep its first byte and go on
        // after it, starting again from a clean conversion state.
        result.push_back(*input);
        ++input;
        --inputLeft;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    return result;
}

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
    std::string host = ConvertKeepingInvalidBytes(windowsPath, "UTF-8", "GBK");
    ReplaceAll(host, '\\', '/');
    return host;
}

std::string TolvaneWindowsPath(const std::string& hostPath)
{
    std::string slashed = hostPath;
    ReplaceAll(slashed, '/', '\\');
    return ConvertKeepingInvalidBytes(slashed, "GBK", "UTF-8");
}
