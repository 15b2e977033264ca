// The reply header reader and the field lookup on any reply. The reply is
// written, in parts the input chooses, into one end of a local stream socket
// and closed, while ReceiveHeader reads the other end. It must take exactly the
// bytes up to and including the first CR LF CR LF (or the whole buffer, or
// all there is), leave zeros behind them in the buffer and every later byte
// on the connection. FindHeaderValue must then agree with a reference lookup
// for the fields the users ask for and for a name taken from the reply.
//
// Input: one byte of parts (bits 0-2: the reply is the rest repeated that
// many times and one, so that it can outgrow the 16 KiB buffer; bits 3-7:
// the size of each write), one byte of value size, then the reply.
#include "tests/fuzz/FuzzCheck.h"
#include "net/HttpSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace {

const int kBound = static_cast<int>(sizeof(CHttpSocket().m_szReplyHeader));

// The reference: byte by byte up to the first CR LF CR LF, or the bound.
size_t HeaderLength(const std::string& reply)
{
    for (size_t n = 4; n <= reply.size() && n <= static_cast<size_t>(kBound); ++n) {
        if (reply.compare(n - 4, 4, "\r\n\r\n") == 0)
            return n;
    }
    return reply.size() < static_cast<size_t>(kBound) ? reply.size() : static_cast<size_t>(kBound);
}

// The reference lookup, from its contract: the text is the header up to its
// first zero; the name is found at the first character start where it
// occurs, a double-byte character stepped over whole; the value begins two
// bytes after the name and ends before the next CR LF.
int LookUp(const std::string& header, const std::string& name, int nSize, std::string& value)
{
    const std::string text = header.substr(0, header.find('\0'));
    size_t at = std::string::npos;
    for (size_t pos = 0; pos + name.size() <= text.size();) {
        if (text.compare(pos, name.size(), name) == 0) {
            at = pos;
            break;
        }
        pos += IsDBCSLeadByte(static_cast<BYTE>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
    }
    value.clear();
    if (at == std::string::npos)
        return -1;
    size_t start = at + name.size() + 2;
    size_t end = start < text.size() ? text.find("\r\n", start) : std::string::npos;
    if (end == std::string::npos)
        return -1 - static_cast<int>(start);
    int length = static_cast<int>(end - start);
    if (length < nSize)
        value = text.substr(start, end - start);
    return length;
}

void CheckLookUp(CHttpSocket& http, const std::string& header, const std::string& name, int nSize)
{
    std::string expected;
    int nExpected = LookUp(header, name, nSize, expected);
    char szValue[512];
    memset(szValue, 'x', sizeof szValue);
    int nFound = http.FindHeaderValue(name.c_str(), szValue, nSize);
    FUZZ_CHECK(nFound == nExpected);
    if (nFound == -1) {
        FUZZ_CHECK(szValue[0] == 'x');
        return;
    }
    FUZZ_CHECK(strnlen(szValue, static_cast<size_t>(nSize)) < static_cast<size_t>(nSize));
    FUZZ_CHECK(expected == szValue);
    // Nothing is written beyond the value size.
    for (size_t i = static_cast<size_t>(nSize); i < sizeof szValue; ++i)
        FUZZ_CHECK(szValue[i] == 'x');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    const int nCopies = 1 + (data[0] & 7);
    const size_t nWrite = 1 + (data[0] >> 3) * 97u;
    const int nSize = 1 + data[1] % 511;
    const std::string piece(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string reply;
    for (int i = 0; i < nCopies; ++i)
        reply += piece;

    int fds[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
    // Small writes fill the socket's buffer long before their bytes do, so
    // they come from a thread of their own while the reader reads.
    // libFuzzer's alarm interrupts calls now and then; they are taken again.
    std::thread writer([&] {
        for (size_t at = 0; at < reply.size();) {
            size_t n = reply.size() - at < nWrite ? reply.size() - at : nWrite;
            ssize_t written = write(fds[0], reply.data() + at, n);
            FUZZ_CHECK(written > 0 || (written < 0 && errno == EINTR));
            if (written > 0)
                at += static_cast<size_t>(written);
        }
        shutdown(fds[0], SHUT_WR);
    });
    // A reader that waited for more would stop here instead of hanging.
    DWORD dwTimeoutMs = 2000;
    setsockopt(static_cast<SOCKET>(fds[1]), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&dwTimeoutMs),
               sizeof dwTimeoutMs);

    CHttpSocket http;
    http.m_sock = static_cast<SOCKET>(fds[1]);
    http.m_bIsConnected = 1;
    int nLength = 0;
    http.ReceiveHeader(nLength);
    const size_t nHeader = HeaderLength(reply);
    FUZZ_CHECK(nLength == static_cast<int>(nHeader));
    FUZZ_CHECK(memcmp(http.m_szReplyHeader, reply.data(), nHeader) == 0);
    for (int i = nLength; i < kBound; ++i)
        FUZZ_CHECK(http.m_szReplyHeader[i] == '\0');
    std::string rest;
    char block[4096];
    ssize_t got;
    while ((got = read(fds[1], block, sizeof block)) != 0) {
        FUZZ_CHECK(got > 0 || errno == EINTR);
        if (got > 0)
            rest.append(block, static_cast<size_t>(got));
    }
    writer.join();
    FUZZ_CHECK(rest == reply.substr(nHeader));

    // A second call receives nothing.
    int nAgain = -2;
    http.ReceiveHeader(nAgain);
    FUZZ_CHECK(nAgain == nLength);

    const std::string header(http.m_szReplyHeader, static_cast<size_t>(nLength));
    for (const char* pszName : {"Location", "Content-Length", "Transfer-Encoding", "Content-Type", ":"})
        CheckLookUp(http, header, pszName, nSize);
    // A name from the reply itself: its first line's bytes up to a colon.
    size_t nName = header.find_first_of(std::string(":\r\n\0", 4));
    if (nName != std::string::npos && nName > 0 && nName < 64)
        CheckLookUp(http, header, header.substr(0, nName), nSize);
    close(fds[0]);
    http.Close();
    return 0;
}
