// ReceiveHeader looks at what is queued and takes the header's bytes in a few
// calls. The reader it replaced took one byte per recv, which made the rule
// plain to see; it is kept here as the reference, and both readers are run
// on the same replies, each delivered in many different splits into packets.
// They must agree on the header, its length and every byte left behind.
#include "net/HttpSocket.h"

#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

const int kBound = static_cast<int>(sizeof(CHttpSocket().m_szReplyHeader));

// The reference: one byte per call until CR LF CR LF, the bound, a close,
// an error or the time-out.
int ReceiveHeaderByteWise(SOCKET sock, char* pszHeader, int nBound)
{
    int nStored = 0;
    while (nStored < nBound) {
        if (recv(sock, pszHeader + nStored, 1, 0) != 1)
            break;
        ++nStored;
        if (nStored >= 4 && memcmp(pszHeader + nStored - 4, "\r\n\r\n", 4) == 0)
            break;
    }
    return nStored;
}

// One part of a reply and how long the server is silent after it.
struct Part {
    std::string bytes;
    int silenceMs;
};

struct ReplyCase {
    const char* name;
    std::vector<Part> parts;  // the server closes after the last
    int splits;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Longer than the reader's time-out below, so a reader that waits stops there.
const int kSilenceMs = 600;
const DWORD kTimeoutMs = 200;

// The parts cut at random places into packets, a millisecond apart, so
// that the reader finds the header's end in every position of a packet.
ServerScript SplitScript(const std::vector<Part>& parts, std::mt19937& random)
{
    ServerScript script;
    for (const Part& part : parts) {
        size_t at = 0;
        while (at < part.bytes.size()) {
            size_t left = part.bytes.size() - at;
            size_t size = std::uniform_int_distribution<size_t>(1, std::min<size_t>(left, random() % 3 == 0 ? 4 : 300))(random);
            script.Send(part.bytes.substr(at, size)).Silence(1);
            at += size;
        }
        if (part.silenceMs > 0)
            script.Silence(part.silenceMs);
    }
    return script;
}

struct Outcome {
    std::string header;  // the whole buffer, the zeros behind the header too
    int length = -1;
    std::string rest;  // what the socket held after the header, up to the close
    bool restEndedWithClose = false;
};

// Sends the request on a new object's connection, then lets one of the two
// readers take the header and drains the socket.
Outcome RunReader(const ScriptedServer& server, bool bByteWise)
{
    CHttpSocket http;
    int nLength = 0;
    http.BuildRequest("/f", server.Address().c_str(), nLength);
    http.m_sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(http.Connect(server.Address().c_str()), 1);
    DWORD dwTimeout = kTimeoutMs;
    setsockopt(http.m_sock, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&dwTimeout), sizeof dwTimeout);
    EXPECT_EQ(send(http.m_sock, http.m_szRequest, nLength, 0), nLength);

    Outcome outcome;
    if (bByteWise) {
        std::vector<char> header(kBound, '\0');
        outcome.length = ReceiveHeaderByteWise(http.m_sock, header.data(), kBound);
        outcome.header.assign(header.data(), header.size());
    } else {
        LPCSTR pszHeader = http.ReceiveHeader(outcome.length);
        EXPECT_TRUE(http.m_bHeaderDone);
        EXPECT_EQ(outcome.length, http.m_nHeaderLength);
        outcome.header.assign(pszHeader, static_cast<size_t>(kBound));
    }

    dwTimeout = 5000;
    setsockopt(http.m_sock, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&dwTimeout), sizeof dwTimeout);
    char block[4096];
    int nCount;
    while ((nCount = recv(http.m_sock, block, sizeof block, 0)) > 0)
        outcome.rest.append(block, static_cast<size_t>(nCount));
    outcome.restEndedWithClose = nCount == 0;
    return outcome;
}

std::string Fill(const std::string& start, size_t length, const std::string& end)
{
    return start + std::string(length - start.size() - end.size(), 'f') + end;
}

const std::string kOrdinary =
    "HTTP/1.1 200 OK\r\n"
    "Server: nginx/1.22.1\r\n"
    "Date: Tue, 22 Dec 2026 08:00:00 GMT\r\n"
    "Content-Type: application/octet-stream\r\n"
    "Content-Length: 4096\r\n"
    "Last-Modified: Mon, 21 Dec 2026 10:00:00 GMT\r\n"
    "Connection: keep-alive\r\n"
    "ETag: \"6767d0a0-1000\"\r\n"
    "Accept-Ranges: bytes\r\n"
    "\r\n";
const std::string kRedirect =
    "HTTP/1.1 302 Moved Temporarily\r\nContent-Type: text/html\r\nContent-Length: 145\r\n"
    "Location: http://mirror.example/down/a.bin\r\n\r\n";
const std::string kBareLines = "HTTP/1.1 200 OK\nContent-Length: 3\n\n";
const std::string kStatus = "HTTP/1.1 200 OK\r\n";
const char kZeroBytesText[] = "X: a\0b\r\n\r\n\0body";
const std::string kZeroBytes(kZeroBytesText, sizeof kZeroBytesText - 1);

class HeaderReaders : public testing::TestWithParam<ReplyCase> {};

TEST_P(HeaderReaders, AgreeOnEverySplitOfTheReply)
{
    const ReplyCase& c = GetParam();
    std::mt19937 random(20261222);
    std::vector<ServerScript> scripts;
    for (int i = 0; i < c.splits; ++i) {
        // The same split for both readers.
        ServerScript script = SplitScript(c.parts, random);
        scripts.push_back(script);
        scripts.push_back(script);
    }
    ScriptedServer server(TestAddress(), scripts);
    for (int i = 0; i < c.splits; ++i) {
        Outcome expected = RunReader(server, true);
        Outcome actual = RunReader(server, false);
        EXPECT_EQ(actual.length, expected.length) << "split " << i;
        EXPECT_EQ(actual.header, expected.header) << "split " << i;
        EXPECT_EQ(actual.rest, expected.rest) << "split " << i;
        EXPECT_EQ(actual.restEndedWithClose, expected.restEndedWithClose) << "split " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CHttpSocket, HeaderReaders,
    testing::Values(
        ReplyCase{"OrdinaryHeaderAndBody", {{kOrdinary + PatternBytes(4096), 0}}, 24},
        ReplyCase{"RedirectionWithPage", {{kRedirect + std::string(145, 'p'), 0}}, 16},
        ReplyCase{"ShortestHeader", {{"HTTP/1.1 200 OK\r\n\r\nB", 0}}, 16},
        ReplyCase{"BodyLooksLikeAnotherHeader", {{kStatus + "A: 1\r\n\r\n\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", 0}}, 16},
        ReplyCase{"NearMissesBeforeTheEnd", {{kStatus + "A: \r\r\n\n\r\n\rB: \n\r\n\r\n" + "\r\nbody", 0}}, 24},
        ReplyCase{"ZeroBytesInTheHeader", {{kStatus + kZeroBytes, 0}}, 16},
        ReplyCase{"BareLineFeedsUntilClose", {{kBareLines + "abc", 0}}, 12},
        ReplyCase{"BareLineFeedsBeyondTheBound", {{kBareLines + std::string(kBound + 100, 'x'), 0}}, 12},
        ReplyCase{"EndAtTheBound", {{Fill(kStatus, kBound, "\r\n\r\n") + "Z", 0}}, 16},
        ReplyCase{"EndOneByteBeyondTheBound", {{Fill(kStatus, kBound + 1, "\r\n\r\n") + "Z", 0}}, 16},
        ReplyCase{"EndAcrossTheBound", {{Fill(kStatus, kBound - 2, "\r\n") + "\r\nZZ", 0}}, 16},
        ReplyCase{"ClosedMidHeader", {{kStatus + "Content-Length: 12", 0}}, 12},
        ReplyCase{"ClosedMidBlankLine", {{kStatus + "Content-Length: 12\r\n\r", 0}}, 12},
        ReplyCase{"ClosedAtOnce", {{"", 0}}, 4},
        ReplyCase{"SilentMidHeader", {{kStatus + "Content-Len", kSilenceMs}, {"gth: 4\r\n\r\nbody", 0}}, 2},
        ReplyCase{"SilentMidBlankLine", {{kStatus + "A: 1\r\n\r", kSilenceMs}, {"\nbody", 0}}, 2}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

}  // namespace
