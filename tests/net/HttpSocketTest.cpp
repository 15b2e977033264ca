/*
 * Checks CHttpSocket from the text of its request to the closing of its socket. The request-text
 * and lookup tests need no network: they call the object directly and look at its buffers. The
 * header-end tests and most of the connection tests let RequestReplyHeader talk to a
 * ScriptedServer, then inspect the members it left behind and read on from the same socket.
 * Lookups depend on m_szReplyHeader, m_nHeaderLength and m_bHeaderDone together, so PlaceHeader
 * sets all three. Each test builds its own CHttpSocket, so no state passes from one to another.
 */
#include "net/HttpSocket.h"

#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

// These 97 bytes end every request. The colons have no blank after them and the last CR LF is the
// empty line that ends the request, so a change to either breaks the exact comparison.
const char kFixedTail[] =
    "Accept:*/*\r\n"
    "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
    "Connection:Keep-Alive\r\n"
    "\r\n";

// The fixed text around object and server is 22 bytes here plus the 97 of kFixedTail, which gives
// the 119 used in the length check.
std::string ExpectedRequest(const std::string& object, const std::string& server)
{
    return "GET " + object + " HTTP/1.1\r\nHost:" + server + "\r\n" + kFixedTail;
}

struct RequestCase {
    const char* name;
    std::string object;
    std::string server;
    bool fits;
};

// GoogleTest finds this overload because it sits in the namespace of the type; without it a
// failure would print the raw bytes of the struct.
void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.name;
}

class RequestText : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestText, IsFixedBytesAroundPathAndServer)
{
    const RequestCase& c = GetParam();
    CHttpSocket http;
    // Starts at a value BuildRequest should not leave, so the 0 expected for a refused request
    // proves that it was written.
    int nLength = -1;
    LPCSTR pszRequest = http.BuildRequest(c.object.c_str(), c.server.c_str(), nLength);
    EXPECT_EQ(pszRequest, http.m_szRequest);
    if (c.fits) {
        EXPECT_EQ(std::string(pszRequest), ExpectedRequest(c.object, c.server));
        EXPECT_EQ(nLength, static_cast<int>(119 + c.object.size() + c.server.size()));
    } else {
        EXPECT_EQ(nLength, 0);
        // The explicit size compares the whole buffer, including what lies behind the first zero,
        // so a partly built request would be noticed.
        EXPECT_EQ(std::string(http.m_szRequest, sizeof http.m_szRequest), std::string(sizeof http.m_szRequest, '\0'));
    }
}

// The limit is 1023 bytes of text: 119 + 899 + 5 = 1023 still fits, and one more path byte makes
// 1024 and is refused whole, not cut.
INSTANTIATE_TEST_SUITE_P(
    CHttpSocket, RequestText,
    testing::Values(RequestCase{"PlainFile", "/down/Reader.bin", "update.example", true},
                    RequestCase{"RootAndShortName", "/", "h", true},
                    RequestCase{"QueryAndDoubleByteName", "/down/\xD6\xD0\xCE\xC4.txt?a=1&b=2", "10.0.0.1", true},
                    RequestCase{"LongestThatFits", "/" + std::string(898, 'p'), "svr.x", true},
                    RequestCase{"OneByteTooLong", "/" + std::string(899, 'p'), "svr.x", false}),
    [](const testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// A socket object with a header placed directly into its buffer, as
// ReceiveHeader would have left it.
void PlaceHeader(CHttpSocket& http, const std::string& header)
{
    // ASSERT_LE returns from the function it stands in, which must therefore be void. A header
    // exactly as long as the buffer is allowed, as the length and not a terminating zero marks its
    // end.
    ASSERT_LE(header.size(), sizeof http.m_szReplyHeader);
    memcpy(http.m_szReplyHeader, header.data(), header.size());
    http.m_nHeaderLength = static_cast<int>(header.size());
    http.m_bHeaderDone = 1;
}

struct LookupCase {
    const char* name;
    std::string header;
    const char* field;
    int size;
    // The length of the value even when it doesn't fit, or -1 when the name isn't found. With no
    // line end after the value it is -1 minus the value's start, so a start of 33 gives -34.
    int result;
    const char* value;  // nullptr: the destination stays untouched
};

void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.name;
}

class FieldLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(FieldLookup, FollowsTheSubstringRule)
{
    const LookupCase& c = GetParam();
    CHttpSocket http;
    PlaceHeader(http, c.header);
    // Larger than the biggest size passed, 256, so that the byte just behind the given size still
    // exists and holds its 'Z'.
    char szValue[300];
    memset(szValue, 'Z', sizeof szValue);
    szValue[sizeof szValue - 1] = '\0';
    EXPECT_EQ(http.FindHeaderValue(c.field, szValue, c.size), c.result);
    if (c.value == nullptr)
        EXPECT_EQ(std::string(szValue), std::string(sizeof szValue - 1, 'Z'));
    else
        EXPECT_EQ(std::string(szValue), c.value);
    // Nothing is written beyond the given size.
    EXPECT_EQ(szValue[c.size], 'Z');
}

const std::string kStatus = "HTTP/1.1 200 OK\r\n";

// A value starts at the first match of the name plus its length plus 2, whatever those two bytes
// are. "Content-Length:123" thus loses its 1, and "Location, moved" in a status line yields
// "moved". A size of 32 holds 31 characters and the zero; a longer value leaves an empty string
// but still reports its length.
INSTANTIATE_TEST_SUITE_P(
    CHttpSocket, FieldLookup,
    testing::Values(
        LookupCase{"WellFormed", kStatus + "Content-Length: 123\r\n\r\n", "Content-Length", 32, 3, "123"},
        LookupCase{"NoBlankLosesFirstDigit", kStatus + "Content-Length:123\r\n\r\n", "Content-Length", 32, 2, "23"},
        LookupCase{"TwoBlanksKeepOne", kStatus + "Content-Length:  123\r\n\r\n", "Content-Length", 32, 4, " 123"},
        LookupCase{"LowerCaseNameIsNotFound", kStatus + "content-length: 5\r\n\r\n", "Content-Length", 32, -1,
                   nullptr},
        LookupCase{"ContentLocationComesFirst",
                   kStatus + "Content-Location: http://a/x\r\nLocation: http://b/y\r\n\r\n", "Location", 256, 10,
                   "http://a/x"},
        LookupCase{"NameInsideStatusLine", "HTTP/1.1 302 See Location, moved\r\nLocation: /z\r\n\r\n", "Location", 256, 5,
                   "moved"},
        // The value starts at 17 + 14 + 2 = 33.
        LookupCase{"NoLineEndAfterValue", kStatus + "Content-Length: 12", "Content-Length", 32, -34, ""},
        LookupCase{"NameAtTheVeryEnd", kStatus + "Content-Length", "Content-Length", 32, -34, ""},
        LookupCase{"EmptyValue", kStatus + "Location: \r\n\r\n", "Location", 256, 0, ""},
        LookupCase{"TrailByteIsNoNameStart", kStatus + "X: \x81" "Ab: no\r\nAb: yes\r\n\r\n", "Ab", 32, 3, "yes"},
        LookupCase{"LongestValueThatFits", kStatus + "Content-Length: " + std::string(31, '7') + "\r\n\r\n",
                   "Content-Length", 32, 31, "7777777777777777777777777777777"},
        LookupCase{"TooLongValueIsNotCut", kStatus + "Content-Length: " + std::string(32, '7') + "\r\n\r\n",
                   "Content-Length", 32, 32, ""},
        LookupCase{"TooLongLocationIsNotCut", kStatus + "Location: http://" + std::string(249, 'a') + "\r\n\r\n",
                   "Location", 256, 256, ""},
        LookupCase{"ZeroByteEndsTheText", kStatus + std::string(1, '\0') + "Location: http://a/\r\n\r\n", "Location",
                   256, -1, nullptr}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(CHttpSocketLookup, StopsAtTheBytesReceived)
{
    CHttpSocket http;
    std::string header = kStatus + "Location: http://a/\r\n\r\n";
    PlaceHeader(http, header);
    // The buffer still holds the full name, but 17 + 7 = 24 bytes count as received, so a search
    // that ignored the length would find it.
    http.m_nHeaderLength = static_cast<int>(kStatus.size()) + 7;  // "Locatio"
    char szValue[256] = "untouched";
    EXPECT_EQ(http.FindHeaderValue("Location", szValue, sizeof szValue), -1);
    EXPECT_EQ(http.FindHeaderValue(nullptr, szValue, sizeof szValue), -1);
    EXPECT_STREQ(szValue, "untouched");
}

TEST(CHttpSocketLookup, FindsNothingBeforeAHeaderArrived)
{
    CHttpSocket http;
    char szValue[32] = "untouched";
    EXPECT_EQ(http.FindHeaderValue("HTTP", szValue, sizeof szValue), -1);
    EXPECT_STREQ(szValue, "untouched");
}

// The header-end rule, seen from the socket: the header a reply gives, and
// the byte that is left for the body.
struct HeaderCase {
    const char* name;
    ServerScript script;
    int headerLength;
    bool endsWithBlankLine;
    int nextByte;  // -1: the connection has nothing more
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

// The length must be at least 29, the 25 bytes of start and the 4 of the ending; below that the
// unsigned subtraction wraps round.
std::string HeaderOfLength(size_t length)
{
    std::string start = "HTTP/1.1 200 OK\r\nX-Fill: ";
    return start + std::string(length - start.size() - 4, 'f') + "\r\n\r\n";
}

class HeaderEnd : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderEnd, LeavesTheBodyOnTheSocket)
{
    const HeaderCase& c = GetParam();
    ScriptedServer server(TestAddress(), c.script);
    CHttpSocket http;
    RequestReplyHeader(http, server.Url("/f").c_str());
    ASSERT_TRUE(http.m_bIsConnected);
    // Holds for a connection closed at once too: the header is then done with length 0, unlike the
    // -1 after a failed connection.
    ASSERT_TRUE(http.m_bHeaderDone);
    EXPECT_EQ(http.m_nHeaderLength, c.headerLength);
    std::string header(http.m_szReplyHeader, static_cast<size_t>(http.m_nHeaderLength));
    // The size check comes first because compare throws when size() - 4 wraps on an empty header.
    EXPECT_EQ(header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0, c.endsWithBlankLine);

    // Unsigned, so that a byte above 127 could not turn negative and be confused with the -1 in
    // the table.
    unsigned char next = 0;
    int nCount = recv(http.m_sock, reinterpret_cast<char*>(&next), 1, 0);
    if (c.nextByte < 0)
        EXPECT_EQ(nCount, 0);
    else {
        ASSERT_EQ(nCount, 1);
        EXPECT_EQ(next, c.nextByte);
    }
}

const std::string kBareLines = "HTTP/1.1 200 OK\nContent-Length: 3\n\n";

// Only CR LF CR LF ends a header early; otherwise reading goes on to the close or to 16384 bytes.
// Bare line feeds therefore pull the body in: 35 bytes plus "abc" give 38. With the blank line
// complete at byte 16385, its final line feed is left on the socket.
INSTANTIATE_TEST_SUITE_P(
    CHttpSocket, HeaderEnd,
    testing::Values(
        HeaderCase{"BlankLineAtByte200", ServerScript().Send(HeaderOfLength(200) + "Body"), 200, true, 'B'},
        HeaderCase{"SplitIntoPackets", ServerScript().SendInPackets(HeaderOfLength(200) + "Body", 7, 2), 200, true,
                   'B'},
        HeaderCase{"BareLineFeedsUntilClose", ServerScript().Send(kBareLines + "abc"),
                   static_cast<int>(kBareLines.size() + 3), false, -1},
        HeaderCase{"BareLineFeedsUpTo16384", ServerScript().Send(kBareLines + std::string(17000, 'x')), 16384,
                   false, 'x'},
        HeaderCase{"NoEndWithin16384", ServerScript().Send(std::string(16383, 'h') + "\r\n\r\n"), 16384, false,
                   '\n'},
        HeaderCase{"BlankLineAtByte16384", ServerScript().Send(HeaderOfLength(16384) + "Z"), 16384, true, 'Z'},
        HeaderCase{"BlankLineAtByte16385", ServerScript().Send(HeaderOfLength(16385) + "Z"), 16384, false, '\n'},
        HeaderCase{"ClosedAtOnce", ServerScript().Close(), 0, false, -1}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(CHttpSocketRequest, GoesToPort80WithTheExactBytes)
{
    ScriptedServer server(TestAddress(), ServerScript().Send("HTTP/1.1 200 OK\r\n\r\n"));
    CHttpSocket http;
    // The URL names port 8080, yet the connection goes to 80 and the Host line carries the address
    // alone.
    RequestReplyHeader(http, ("http://" + server.Address() + ":8080/down/a.bin?v=2").c_str());
    EXPECT_TRUE(http.m_bIsConnected);
    EXPECT_STREQ(http.m_szServerAddress, server.Address().c_str());
    EXPECT_EQ(http.m_nServerPort, 80);
    // Connections() is read only after this succeeds, since element 0 must exist and hold the
    // complete request.
    ASSERT_TRUE(server.WaitUntilDone(1));
    EXPECT_EQ(server.Connections()[0].request, ExpectedRequest("/down/a.bin?v=2", server.Address()));
}

TEST(CHttpSocketRequest, SecondReceiveReturnsTheFirstHeader)
{
    ScriptedServer server(TestAddress(), ServerScript().Send("HTTP/1.1 200 OK\r\n\r\nrest"));
    CHttpSocket http;
    RequestReplyHeader(http, server.Url("/").c_str());
    int nLength = 0;
    // RequestReplyHeader has already received the header, so this call must hand back the same 19
    // bytes without touching the socket. The four bytes of "rest" read below show that it took
    // none of the body.
    LPCSTR pszHeader = http.ReceiveHeader(nLength);
    EXPECT_EQ(pszHeader, http.m_szReplyHeader);
    EXPECT_EQ(nLength, 19);
    char szRest[4];
    EXPECT_EQ(recv(http.m_sock, szRest, sizeof szRest, 0), 4);
}

TEST(CHttpSocketRequest, FailedConnectionSendsAndReceivesNothing)
{
    // The second address is this test's own, where nothing listens.
    std::string urls[] = {"http://nothing-here.invalid/f", "http://" + TestAddress() + "/f"};
    // The first URL fails at name resolution, as .invalid is reserved and never resolves, the
    // second at the connection itself.
    for (const std::string& url : urls) {
        CHttpSocket http;
        RequestReplyHeader(http, url.c_str());
        EXPECT_FALSE(http.m_bIsConnected) << url;
        EXPECT_FALSE(http.m_bHeaderDone) << url;
        EXPECT_EQ(http.m_nHeaderLength, -1) << url;
    }
}

TEST(CHttpSocketRequest, RejectedUrlIsNeverConnected)
{
    CHttpSocket http;
    RequestReplyHeader(http, "not a url");
    // Zero is the value for no socket, so the URL was turned down before one was created.
    EXPECT_EQ(http.m_sock, 0u);
    EXPECT_FALSE(http.m_bHeaderDone);
}

TEST(CHttpSocketClose, KeepsTheSocketWhenClosingFails)
{
    CHttpSocket http;
    http.Close();
    EXPECT_EQ(http.m_sock, 0u);

    // A failed close must leave both members as they were, so the object doesn't claim to have
    // released a handle it still holds.
    http.m_sock = 987654;  // no such socket: closesocket fails
    http.m_bIsConnected = 1;
    http.Close();
    EXPECT_EQ(http.m_sock, 987654u);
    EXPECT_EQ(http.m_bIsConnected, 1);
    // Puts back the no-socket value, so the made-up handle is gone before the object is destroyed.
    http.m_sock = 0;
}

}  // namespace
