#include "net/ProbeSize.h"

#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

std::string Reply(const std::string& fields)
{
    return "HTTP/1.1 200 OK\r\n" + fields + "\r\n";
}

struct ProbeCase {
    const char* name;
    std::string reply;
    LONG size;
};

void PrintTo(const ProbeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProbeOfOneReply : public testing::TestWithParam<ProbeCase> {};

// Replies that are not followed: the size is the reply's own Content-Length,
// whatever its status, and the probe makes exactly one request.
TEST_P(ProbeOfOneReply, GivesItsContentLength)
{
    const ProbeCase& c = GetParam();
    ScriptedServer server(TestAddress(), ServerScript().Send(c.reply));
    EXPECT_EQ(ProbeSize(CString(server.Url("/down/a.bin").c_str())), c.size);
    EXPECT_EQ(server.ConnectionCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    ProbeSize, ProbeOfOneReply,
    testing::Values(
        ProbeCase{"Plain", Reply("Content-Length: 4096\r\n"), 4096},
        ProbeCase{"ErrorStatusStillCounts", "HTTP/1.1 404 Not Found\r\nContent-Length: 512\r\n\r\n", 512},
        ProbeCase{"ReferenceInASuccessNotFollowed",
                  "HTTP/1.1 200 OK\r\nContent-Location: /elsewhere\r\nContent-Length: 7\r\n\r\n", 7},
        ProbeCase{"UpperCaseSchemeNotFollowed",
                  "HTTP/1.1 302 Found\r\nLocation: HTTP://127.1.1.1/x\r\nContent-Length: 9\r\n\r\n", 9},
        ProbeCase{"LargestSize", Reply("Content-Length: 2147483647\r\n"), 2147483647},
        ProbeCase{"BeyondLargestIsClamped", Reply("Content-Length: 2147483648\r\n"), 2147483647},
        ProbeCase{"Negative", Reply("Content-Length: -5\r\n"), -5},
        ProbeCase{"NotANumber", Reply("Content-Length: abc\r\n"), 0},
        ProbeCase{"NoField", Reply("Server: x\r\n"), 0},
        ProbeCase{"LongestValue", Reply("Content-Length: " + std::string(29, '0') + "42\r\n"), 42},
        ProbeCase{"TooLongValueRefused", Reply("Content-Length: " + std::string(30, '0') + "42\r\n"), 0},
        ProbeCase{"TooLongLocationRefused",
                  Reply("Location: http://" + std::string(249, 'a') + "\r\nContent-Length: 5\r\n"), 0},
        ProbeCase{"FieldCutOffByClose", "HTTP/1.1 200 OK\r\nContent-Length: 77", 0}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

struct KeptCase {
    const char* name;
    ServerScript script;
    LONG size;
    bool bKept;
    std::string body;  // what is kept
};

void PrintTo(const KeptCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProbeKeepingTheBody : public testing::TestWithParam<KeptCase> {};

// Only a body the download would have taken whole, and small enough to have
// come with its header, is kept; every other reply gives its size as before.
TEST_P(ProbeKeepingTheBody, KeepsOnlyAWholeSmallBodyOfASuccess)
{
    const KeptCase& c = GetParam();
    ScriptedServer server(TestAddress(), c.script);
    CString strUrl(server.Url("/down/a.bin").c_str());
    CKeptBody kept;
    EXPECT_EQ(ProbeSize(strUrl, &kept), c.size);
    EXPECT_EQ(kept.m_bKept, c.bKept);
    if (c.bKept) {
        EXPECT_EQ(std::string(kept.m_strBytes, static_cast<size_t>(kept.m_strBytes.GetLength())), c.body);
    }
    EXPECT_EQ(server.ConnectionCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    ProbeSize, ProbeKeepingTheBody,
    testing::Values(
        KeptCase{"SmallBody", ServerScript().Send(Reply("Content-Length: 5\r\n") + "hello"), 5, true, "hello"},
        KeptCase{"BodyAfterTheHeaderInPieces",
                 ServerScript().Send(Reply("Content-Length: 9000\r\n")).SendInPackets(PatternBytes(9000, 3), 1000, 5),
                 9000, true, PatternBytes(9000, 3)},
        KeptCase{"EmptyBody", ServerScript().Send(Reply("Content-Length: 0\r\n")), 0, true, ""},
        KeptCase{"LargestKept", ServerScript().Send(Reply("Content-Length: 65536\r\n")).SendBody(65536, 4), 65536,
                 true, PatternBytes(65536, 4)},
        KeptCase{"LargerEndsAfterTheHeader",
                 ServerScript().Send(Reply("Content-Length: 65537\r\n")).SendBody(65537), 65537, false, ""},
        KeptCase{"ErrorPageNotKept",
                 ServerScript().Send("HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nnope!"), 5, false, ""},
        KeptCase{"ChunkedNotKept",
                 ServerScript().Send(Reply("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n"),
                 5, false, ""},
        KeptCase{"CutShortNotKept", ServerScript().Send(Reply("Content-Length: 10\r\n") + "abc").Close(), 10, false,
                 ""},
        KeptCase{"NegativeLengthNotKept", ServerScript().Send(Reply("Content-Length: -5\r\n") + "hello"), -5, false,
                 ""}),
    [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

TEST(ProbeSize, KeepsTheBodyOfTheRedirectionTarget)
{
    std::string second = TestAddress("second");
    ScriptedServer target(second, ServerScript().Send(Reply("Content-Length: 4\r\n") + "real"));
    ScriptedServer first(TestAddress(), ServerScript().Send("HTTP/1.1 302 Found\r\nLocation: http://" + second +
                                                            "/real.bin\r\nContent-Length: 5\r\n\r\nmoved"));
    CKeptBody kept;
    EXPECT_EQ(ProbeSize(CString(first.Url("/a.bin").c_str()), &kept), 4);
    ASSERT_TRUE(kept.m_bKept);
    EXPECT_STREQ(kept.m_strBytes, "real");
}

TEST(ProbeSize, GivesZeroWithoutAnyHeader)
{
    ScriptedServer server(TestAddress(), ServerScript().Close());
    EXPECT_EQ(ProbeSize(CString(server.Url("/f").c_str())), 0);
    EXPECT_EQ(ProbeSize(CString(("http://" + TestAddress("nobody") + "/f").c_str())), 0);
    EXPECT_EQ(ProbeSize(CString("not a url")), 0);
}

TEST(ProbeSize, NeverConnectsForARequestThatDoesNotFit)
{
    ScriptedServer server(TestAddress(), ServerScript().Send(Reply("Content-Length: 5\r\n")));
    EXPECT_EQ(ProbeSize(CString(server.Url("/" + std::string(1000, 'a')).c_str())), 0);
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

struct RedirectCase {
    const char* name;
    std::string fieldsBeforeTarget;  // the target URL follows
};

void PrintTo(const RedirectCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProbeRedirect : public testing::TestWithParam<RedirectCase> {};

// The first connection stays open until the second probe has ended. The
// target answers only after a pause, so a first connection closed before
// the second request would show as closed before that answer.
TEST_P(ProbeRedirect, MeasuresTheTargetWhileHoldingTheFirstConnection)
{
    std::string second = TestAddress("second");
    std::string scheme = GetParam().fieldsBeforeTarget;
    ScriptedServer target(second,
                          ServerScript().Silence(100).Send(Reply("Content-Length: 1234\r\n")).AwaitPeerClose());
    ScriptedServer first(TestAddress(), ServerScript()
                                            .Send("HTTP/1.1 302 Found\r\nContent-Length: 5\r\n" + scheme + second +
                                                  "/real.bin\r\n\r\n")
                                            .AwaitPeerClose());
    EXPECT_EQ(ProbeSize(CString(first.Url("/a.bin").c_str())), 1234);
    ASSERT_TRUE(first.WaitUntilDone(1));
    ASSERT_TRUE(target.WaitUntilDone(1));
    ServerConnection outer = first.Connections()[0];
    ServerConnection inner = target.Connections()[0];
    EXPECT_NE(inner.request.find("GET /real.bin HTTP/1.1\r\nHost:" + second + "\r\n"), std::string::npos);
    EXPECT_GT(outer.peerClosedEvent, inner.firstSendEvent);
    EXPECT_GT(inner.peerClosedEvent, 0u);
}

INSTANTIATE_TEST_SUITE_P(ProbeSize, ProbeRedirect,
                         testing::Values(RedirectCase{"Http", "Location: http://"},
                                         RedirectCase{"ContentLocationFirst", "Content-Location: http://"}),
                         [](const testing::TestParamInfo<RedirectCase>& info) { return std::string(info.param.name); });

TEST(ProbeSize, GivesUpAfterTenRedirections)
{
    std::string address = TestAddress();
    ScriptedServer server(address, ServerScript().Send("HTTP/1.1 302 Found\r\nLocation: http://" + address +
                                                       "/again\r\nContent-Length: 3\r\n\r\n"));
    EXPECT_EQ(ProbeSize(CString(server.Url("/start").c_str())), 0);
    EXPECT_EQ(server.ConnectionCount(), 11u);
}

}  // namespace
