// The VCDIFF decoder on any delta: it never reads outside the delta or the
// source, never writes past the result's length, and a delta it accepts
// makes exactly that length. (That what it accepts is what xdelta3 decodes
// is checked against xdelta3 itself, in the native tests.)
//
// The input is the source's length and the result's length (four bytes
// each, little-endian), then the delta. The source's bytes follow from their
// offsets alone, so that a seed for a delta of several windows stays small.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/VcdiffMemoryStreams.h"

#include <cstdint>
#include <string>

namespace {

const DWORD kLargestSource = 256 * 1024;
const DWORD kLargestResult = 1024 * 1024;

DWORD LittleEndian(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24;
}

// The seeds' sources were made with the same rule.
std::string Source(DWORD dwLength)
{
    std::string source(dwLength, '\0');
    for (DWORD dw = 0; dw < dwLength; dw++)
        source[dw] = static_cast<char>(dw * 2654435761u >> 13);
    return source;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    const DWORD dwSourceLength = LittleEndian(data);
    const DWORD dwResultLength = LittleEndian(data + 4);
    if (dwSourceLength > kLargestSource || dwResultLength > kLargestResult)
        return 0;
    CVcdiffMemoryStreams streams(Source(dwSourceLength), std::string(reinterpret_cast<const char*>(data) + 8, size - 8),
                                 dwResultLength);
    VcdiffResult result = streams.Apply();
    FUZZ_CHECK(streams.m_nOutOfBounds == 0);
    FUZZ_CHECK(result == kVcdiffDone || result == kVcdiffDamaged);
    FUZZ_CHECK(streams.m_strTarget.size() <= dwResultLength);
    if (result == kVcdiffDone)
        FUZZ_CHECK(streams.m_strTarget.size() == dwResultLength);
    return 0;
}
