// The chunked-body decoder on any bytes, cut into blocks at places the input
// chooses: it agrees with a reference decoder that reads the whole body at
// once, on the outcome and on every body byte, also the bytes before a fault;
// it never hands back more bytes than it was given. The first input byte
// picks the block sizes, the rest is the body as received.
#include "tests/fuzz/FuzzCheck.h"
#include "net/ChunkedBody.h"

#include <cstdint>
#include <string>

namespace {

// The reference, written from the framing rules: a line of hex digits,
// optionally followed by blanks or ";" and anything up to the line end; the
// chunk's bytes and a line end; after the size 0, trailer lines up to an
// empty one. A line ends in CR LF or a bare LF, and a CR is always followed
// by LF. A size or trailer line holds at most 256 bytes besides its line end,
// and the body stays within 32 bits.
struct Reference {
    ChunkedState state = kChunkedMore;
    std::string body;
};

const size_t kMaxLine = 256;
const unsigned long long kLargestBody = 0xFFFFFFFFull;

int Hex(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// The line that starts at pos, without its line end: kChunkedMore when it has
// not ended yet, kChunkedError when it breaks the line rules.
ChunkedState TakeLine(const std::string& in, size_t& pos, std::string& line)
{
    size_t end = pos;
    while (end < in.size() && in[end] != '\r' && in[end] != '\n')
        ++end;
    line = in.substr(pos, end - pos);
    if (line.size() > kMaxLine)
        return kChunkedError;
    if (end == in.size())
        return kChunkedMore;
    if (in[end] == '\r') {
        if (end + 1 == in.size())
            return kChunkedMore;
        if (in[end + 1] != '\n')
            return kChunkedError;
        ++end;
    }
    pos = end + 1;
    return kChunkedDone;
}

Reference DecodeWhole(const std::string& in)
{
    Reference out;
    size_t pos = 0;
    unsigned long long total = 0;
    for (;;) {
        std::string line;
        const bool bLineBegun = pos < in.size();
        ChunkedState taken = TakeLine(in, pos, line);
        // A size line is judged as far as it has come, before its end.
        size_t digits = 0;
        unsigned long long size = 0;
        while (digits < line.size() && Hex(line[digits]) >= 0) {
            size = size * 16 + static_cast<unsigned>(Hex(line[digits++]));
            if (size > kLargestBody) {
                out.state = kChunkedError;
                return out;
            }
        }
        bool bRestAllowed = digits == line.size() || line[digits] == ';' || line[digits] == ' ' || line[digits] == '\t';
        if ((digits == 0 && bLineBegun) || !bRestAllowed) {
            out.state = kChunkedError;
            return out;
        }
        if (taken != kChunkedDone) {
            out.state = taken;
            return out;
        }
        if (size == 0)
            break;
        if (total + size > kLargestBody) {
            out.state = kChunkedError;
            return out;
        }
        total += size;
        size_t available = in.size() - pos < size ? in.size() - pos : static_cast<size_t>(size);
        out.body += in.substr(pos, available);
        pos += available;
        if (available < size || pos == in.size())
            return out;
        if (in[pos] == '\r') {
            if (++pos == in.size())
                return out;
        }
        if (in[pos] != '\n') {
            out.state = kChunkedError;
            return out;
        }
        ++pos;
    }
    for (;;) {
        std::string line;
        ChunkedState taken = TakeLine(in, pos, line);
        if (taken != kChunkedDone) {
            out.state = taken;
            return out;
        }
        if (line.empty()) {
            out.state = kChunkedDone;
            return out;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const unsigned nSplit = data[0];
    const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
    Reference expected = DecodeWhole(in);

    // Blocks of 1 to 16 bytes in a pattern the first byte sets, or all at once.
    CChunkedDecoder decoder;
    std::string body;
    ChunkedState state = kChunkedMore;
    size_t pos = 0;
    for (unsigned nBlock = 0; pos < in.size() && state == kChunkedMore; ++nBlock) {
        size_t length = nSplit == 0 ? in.size() : 1 + (nSplit * (nBlock + 1)) % 16;
        if (length > in.size() - pos)
            length = in.size() - pos;
        std::string block = in.substr(pos, length);
        DWORD dwLength = static_cast<DWORD>(block.size());
        state = decoder.Decode(&block[0], dwLength);
        FUZZ_CHECK(dwLength <= block.size());
        body += block.substr(0, dwLength);
        pos += length;
    }
    FUZZ_CHECK(state == expected.state);
    FUZZ_CHECK(body == expected.body);

    // Once it has ended, the decoder stays where it is and decodes nothing.
    if (state != kChunkedMore) {
        char extra[] = "1\r\nx\r\n";
        DWORD dwLength = sizeof extra - 1;
        FUZZ_CHECK(decoder.Decode(extra, dwLength) == state);
        FUZZ_CHECK(dwLength == 0);
    }
    return 0;
}
