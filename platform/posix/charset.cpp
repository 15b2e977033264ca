#include "platform/posix/charset.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace {

// glibc loads a converter's module as it opens it and may unload it as it
// closes it, so threads that convert at once load and unload modules under
// each other, behind a loader lock that ThreadSanitizer cannot see. The
// conversions are short: one at a time.
std::mutex g_conversion;

}  // namespace

std::string TolvaneConvertText(const std::string& text, const char* to, const char* from, TolvaneUnconvertible mode,
                               size_t nUnit)
{
    std::lock_guard<std::mutex> lock(g_conversion);
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return text;
    std::string result;
    std::string input = text;
    char* in = &input[0];
    size_t inLeft = input.size();
    while (inLeft > 0) {
        char buffer[256];
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
        result.append(buffer, static_cast<size_t>(out - buffer));
        if (converted != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        size_t skip = std::min(nUnit, inLeft);
        if (mode == TolvaneUnconvertible::KeepBytes)
            result.append(in, skip);
        else
            result.push_back('?');
        in += skip;
        inLeft -= skip;
        // Start again from a clean state after the bad sequence.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    return result;
}
