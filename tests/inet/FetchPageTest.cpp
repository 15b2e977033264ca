/*
 * Drives the page fetch against servers started inside the tests and compares two things byte for
 * byte: the request a server recorded and the text the caller ends up with. Most tests go through
 * FetchInto, which hands the fetch a string that already holds kPrior, so a result of kPrior alone
 * means that nothing was appended. The parameterized suites build a scripted reply from a case,
 * start a server at the test's address and then fetch from it. A server has to exist before its
 * URL is fetched, and its recorded connections are read only after the fetch has returned.
 */
#include "net/FetchPage.h"
#include "tests/inet/RequestRecording.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Takes the length from the CString instead of stopping at the first zero byte, so a text with
// zeros inside is compared whole.
std::string Bytes(const CString& text)
{
    return std::string(static_cast<LPCSTR>(text), text.GetLength());
}

// Text the caller already holds, to show the fetch appends and never clears.
const char kPrior[] = "prior|";

// Returns the caller's text as it stands after the fetch, kPrior included. A fetch that appends
// "a\r\n" gives "prior|a\r\n"; one that fails must give exactly "prior|". FetchPage's own result
// is not looked at, so the text is the only evidence these tests use.
std::string FetchInto(const std::string& url)
{
    CString text(kPrior);
    FetchPage(CString(url.c_str()), text);
    return Bytes(text);
}

// 103 bytes with its CR LF. It is shared by the header test and the request tests, so a change to
// the agent text has to be made here and also in the lengths that
// AreTheFiveLinesWithTheHostAfterTheColon expects.
const std::string kUserAgentLine =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; Alexa Toolbar)\r\n";

TEST(FetchHeaders, AreTheFiveLinesWithTheHostAfterTheColon)
{
    CString headers = BuildFetchHeaders("h12.test.abc");
    // No blank follows "Host:", unlike the other four lines. The exact comparison keeps both that
    // spelling and the order of the lines.
    EXPECT_EQ(Bytes(headers), "Accept: */*\r\nConnection: Keep-Alive\r\nAccept-Encoding: gzip, deflate\r\n" +
                                  kUserAgentLine + "Host:h12.test.abc\r\n");
    // 13 + 24 + 32 + 103 bytes for the first four lines, then 5 for "Host:", 12 for the name and 2
    // for CR LF make 191. With an empty host the line stays as "Host:" and CR LF, which gives 191
    // - 12 = 179.
    EXPECT_EQ(headers.GetLength(), 191);
    EXPECT_EQ(BuildFetchHeaders("").GetLength(), 179);
}

// The request the posix session sends, byte for byte. The same recording
// helper serves the Windows build under Wine.
TEST(FetchPage, SendsTheHeaderLinesOnceWithTheHostAloneEvenWhenThePortIsNamed)
{
    std::string address = TestAddress();
    // The Host line stands directly after the request line here, although BuildFetchHeaders puts
    // it last: the session moves it up. Comparing the whole request also shows that no line is
    // sent twice and that no further line is added.
    const std::string expected = "GET /down/update.asp?ver=1.0 HTTP/1.1\r\nHost:" + address +
                                 "\r\nAccept: */*\r\nConnection: Keep-Alive\r\nAccept-Encoding: gzip, deflate\r\n" +
                                 kUserAgentLine + "\r\n";
    for (const char* prefix : {"", ":80"}) {
        std::string request = RecordRequest(address, "/down/update.asp?ver=1.0", [&](const std::string& url) {
            std::string withPort = "http://" + address + prefix + url.substr(7 + address.size());
            CString text;
            FetchPage(CString(withPort.c_str()), text);
        });
        printf("request bytes (port \"%s\"): %s\n", prefix, VisibleBytes(request).c_str());
        EXPECT_EQ(VisibleBytes(request), VisibleBytes(expected)) << "port part \"" << prefix << "\"";
    }
}

// One scripted reply. The expected text is not stored, because the test derives it from the body
// with FetchedText; a new case needs only what the server sends.
struct BodyCase {
    const char* name;
    std::string status;
    std::string body;
    size_t packetSize;  // 0: the reply in one piece
    std::string headers;
};

// Test listings name a case by its name alone.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class FetchPageBody : public ::testing::TestWithParam<BodyCase> {};

// A gzip stream of "2.0|a.exe,b.bin,\n" holding one 0x0A byte and several
// zero bytes.
const std::string kGzipBody("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x33\xd2\x33\xa8\x49\xd4\x4b\xad\x48\xd5"
                            "\x49\xd2\x4b\xca\xcc\xd3\xe1\x02\x00\xff\x42\x0a\x5e\x11\x00\x00\x00",
                            37);

// The status plays no part in the expectation, so the body of a 404 is appended just like that of
// a 200. For the body "done\r\n" the text must become "prior|done\r\r\n", since the LF alone ends
// a line and the CR before it stays part of the line.
TEST_P(FetchPageBody, AppendsEveryLineFollowedByCrLf)
{
    const BodyCase& c = GetParam();
    std::string reply = Reply(c.status, c.body, c.headers);
    ServerScript script;
    if (c.packetSize == 0) {
        script.Send(reply);
    } else {
        // The pieces are cut from the whole reply, header included. With a size of 1 every CR LF
        // pair, in the header and in the body, arrives in two pieces, so neither parser may rely
        // on seeing a pair at once.
        script.SendInPackets(reply, c.packetSize, 5);
    }
    ScriptedServer server(TestAddress(), script);
    EXPECT_EQ(VisibleBytes(FetchInto(server.Url("/down/update.asp?ver=1.0"))),
              VisibleBytes(kPrior + FetchedText(c.body)));
}

// The last argument turns the case name into the test's name. GoogleTest accepts only letters,
// digits and underscores there and wants each name once per suite, so a new case needs a name of
// that form.
INSTANTIATE_TEST_SUITE_P(
    Replies, FetchPageBody,
    ::testing::Values(BodyCase{"LastLineWithoutLineFeed", "200 OK", "2.1|a.exe,", 0, ""},
                      BodyCase{"CrLfLineGetsCrCrLf", "200 OK", "done\r\n", 0, ""},
                      BodyCase{"TwoEmptyLines", "200 OK", "\n\n", 0, ""},
                      BodyCase{"EmptyBodyLeavesTextUnchanged", "200 OK", "", 0, ""},
                      BodyCase{"ErrorStatusBodyIsReturned", "404 Not Found", "missing\n", 0, ""},
                      BodyCase{"ReplySplitBetweenCrAndLf", "200 OK", "2.1|a.exe,b.bin,\r\nmore\n", 1, ""},
                      BodyCase{"ReplySplitInOddPieces", "200 OK", "2.1|a.exe,b.bin,\r\nmore\n", 7, ""},
                      BodyCase{"IdentityCoding", "200 OK", "2.1|a.exe,\n", 0, "Content-Encoding: identity\r\n"}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

// The same manifest as a zlib stream and as a bare deflate stream; servers
// send either for "deflate".
const std::string kZlibBody("\x78\xda\x33\xd2\x33\xa8\x49\xd4\x4b\xad\x48\xd5\x49\xd2\x4b\xca\xcc\xd3\xe1\x02\x00"
                            "\x2d\xe0\x05\x09",
                            25);
// The 25 bytes of kZlibBody without their 2 byte header and 4 byte checksum: 25 - 2 - 4 = 19. The
// length is passed explicitly because the last byte is zero, and a string built from the bare
// pointer would end before it.
const std::string kRawDeflateBody("\x33\xd2\x33\xa8\x49\xd4\x4b\xad\x48\xd5\x49\xd2\x4b\xca\xcc\xd3\xe1\x02\x00",
                                  19);

// A coding header and the body sent under it. The header may hold several lines, each with its own
// CR LF, as Reply inserts it unchanged before the blank line.
struct EncodedCase {
    const char* name;
    std::string headers;
    std::string body;
    bool bDecoded;  // false: refused, the caller's text stays as it was
};

void PrintTo(const EncodedCase& c, std::ostream* os) { *os << c.name; }

class FetchPageEncoded : public ::testing::TestWithParam<EncodedCase> {};

// A compressed reply is decoded; one that stays compressed is never taken
// for a manifest. Either way the request is the same.
TEST_P(FetchPageEncoded, DecodesGzipAndDeflateAndRefusesTheRest)
{
    const EncodedCase& c = GetParam();
    // Pieces of 5 bytes split the compressed stream at many points, so decoding has to carry its
    // state from one piece to the next.
    ScriptedServer server(TestAddress(), ServerScript().SendInPackets(Reply("200 OK", c.body, c.headers), 5, 1));
    EXPECT_EQ(VisibleBytes(FetchInto(server.Url("/down/update.asp?ver=1.0"))),
              VisibleBytes(kPrior + std::string(c.bDecoded ? "2.0|a.exe,b.bin,\r\n" : "")));
    // Stops the test before the index below when no connection was recorded. Exactly one
    // connection also means that a refused reply is not asked for a second time.
    ASSERT_EQ(server.ConnectionCount(), 1u);
    EXPECT_NE(server.Connections()[0].request.find("\r\nAccept-Encoding: gzip, deflate\r\nUser-Agent: "),
              std::string::npos);
}

// The codings are matched without regard to case, but only a single gzip or deflate is decoded,
// and no-transform refuses even a sound gzip body. The Brotli body is written as two literals
// because a hex escape takes every hex digit that follows: joined, "\x80" would swallow the "2".
// CorruptGzip keeps the 10 byte gzip header, so the failure comes from the data behind it and not
// from an unknown format.
INSTANTIATE_TEST_SUITE_P(
    Replies, FetchPageEncoded,
    ::testing::Values(EncodedCase{"Gzip", "Content-Encoding: gzip\r\n", kGzipBody, true},
                      EncodedCase{"GzipAnyCase", "Content-Encoding: GZip\r\n", kGzipBody, true},
                      EncodedCase{"DeflateAsZlib", "Content-Encoding: deflate\r\n", kZlibBody, true},
                      EncodedCase{"DeflateBare", "Content-Encoding: deflate\r\n", kRawDeflateBody, true},
                      EncodedCase{"UnknownCoding", "Content-Encoding: x-tolvane\r\n", "2.0|a.exe,b.bin,\n", false},
                      EncodedCase{"Brotli", "Content-Encoding: br\r\n", "\x0b\x07\x80" "2.0|a.exe,\x03", false},
                      EncodedCase{"TwoCodings", "Content-Encoding: gzip, gzip\r\n", kGzipBody, false},
                      EncodedCase{"NoTransform", "Content-Encoding: gzip\r\nCache-Control: no-transform\r\n",
                                  kGzipBody, false},
                      // A deflate block of the reserved type 3.
                      EncodedCase{"CorruptGzip", "Content-Encoding: gzip\r\n", kGzipBody.substr(0, 10) + "\xff\xff\xff",
                                  false}),
    [](const ::testing::TestParamInfo<EncodedCase>& info) { return std::string(info.param.name); });

TEST(FetchPage, ReadsAChunkedReply)
{
    // The chunks of 4 and 7 bytes cut one line in two, "2.1|" and "a.exe,\n". It must come out as
    // one line, with no CR LF at the seam and no chunk size in the text.
    ScriptedServer server(TestAddress(),
                          ServerScript().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                              "4\r\n2.1|\r\n7\r\na.exe,\n\r\n0\r\n\r\n"));
    EXPECT_EQ(FetchInto(server.Url("/down/update.asp?ver=1.0")), std::string(kPrior) + "2.1|a.exe,\r\n");
}

TEST(FetchPage, FollowsARedirectionToAnotherServerWithoutTheCallersHostLine)
{
    std::string target = TestAddress("target");
    // The target server starts first, because its URL goes into the Location line of the other
    // one.
    ScriptedServer second(target, ServerScript().Send(Reply("200 OK", "2.1|a.exe,\n")));
    ScriptedServer first(TestAddress(),
                         ServerScript().Send(Reply("302 Found", "moved\n", "Location: " + second.Url("/new") + "\r\n")));
    EXPECT_EQ(FetchInto(first.Url("/down/update.asp?ver=1.0")), std::string(kPrior) + "2.1|a.exe,\r\n");
    ASSERT_EQ(second.ConnectionCount(), 1u);
    std::string request = second.Connections().front().request;
    EXPECT_EQ(request.rfind("GET /new HTTP/1.1\r\n", 0), 0u) << VisibleBytes(request);
    // The blank after "Host:" tells the lines apart: the caller's line has none, so this one was
    // made for the new server. The first server's name must not reach the second, while the
    // caller's agent line still goes along.
    EXPECT_NE(request.find("\r\nHost: " + target + "\r\n"), std::string::npos) << VisibleBytes(request);
    EXPECT_EQ(request.find("Host:" + first.Address()), std::string::npos) << VisibleBytes(request);
    EXPECT_NE(request.find(kUserAgentLine), std::string::npos) << VisibleBytes(request);
}

TEST(FetchPage, FollowsRedirectionsOnTheSameServerWithTheCallersLines)
{
    std::string address = TestAddress();
    std::vector<ServerScript> scripts;
    // Each redirection gets a script of its own, followed by one for the page, so the server must
    // see four connections. The address in Location is relative and has to be resolved against the
    // URL just fetched.
    for (const char* status : {"301 Moved Permanently", "303 See Other", "307 Temporary Redirect"}) {
        scripts.push_back(ServerScript().Send(Reply(status, "x", "Location: /next\r\n")));
    }
    scripts.push_back(ServerScript().Send(Reply("200 OK", "2.1|a.exe,\n")));
    ScriptedServer server(address, scripts);
    EXPECT_EQ(FetchInto(server.Url("/down/update.asp?ver=1.0")), std::string(kPrior) + "2.1|a.exe,\r\n");
    std::vector<ServerConnection> connections = server.Connections();
    ASSERT_EQ(connections.size(), 4u);
    for (const ServerConnection& connection : connections) {
        // Searched without a blank after the colon, so it is the caller's own Host line that has
        // to be repeated on each of the four requests.
        EXPECT_NE(connection.request.find("\r\nHost:" + address + "\r\n"), std::string::npos)
            << VisibleBytes(connection.request);
        EXPECT_NE(connection.request.find(kUserAgentLine), std::string::npos) << VisibleBytes(connection.request);
    }
}

TEST(FetchPage, ReadsAPageFromNginx)
{
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("fetch-root-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(root / "down");
    // The stream is a temporary that is closed at the end of this statement, so the page is
    // completely on disk before the server starts.
    std::ofstream(root / "down" / "update.asp", std::ios::binary) << "2.1|a.exe,b.bin,\r\n";
    {
        // The inner block ends the server before its root directory is removed.
        NginxServer server(TestAddress(), root.string());
        EXPECT_EQ(FetchInto(server.Url("/down/update.asp?ver=1.0")), std::string(kPrior) + "2.1|a.exe,b.bin,\r\r\n")
            << server.ErrorLog();
    }
    std::filesystem::remove_all(root);
}

// One way for a fetch to fail. A host with blanks or an unresolvable name needs no server, so
// those cases leave the scripts empty.
struct FailureCase {
    const char* name;
    std::vector<ServerScript> scripts;  // empty: no server at all
    const char* host;                   // nullptr: the test's own address
};

// Test listings name a case by its name alone.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FetchPageFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FetchPageFailure, LeavesTheTextUnchanged)
{
    const FailureCase& c = GetParam();
    std::string host = c.host != nullptr ? c.host : TestAddress();
    std::unique_ptr<ScriptedServer> server;
    if (!c.scripts.empty()) {
        server = std::make_unique<ScriptedServer>(host, c.scripts);
    }
    // Nothing of a partial page may be appended. ReplyCutOffInTheBody delivers the complete line
    // "2.1|a.exe,\n" and 17 of 100 announced bytes, and still the text must be kPrior alone; the
    // fetch can append only once the whole reply is in.
    EXPECT_EQ(FetchInto("http://" + host + "/down/update.asp?ver=1.0"), kPrior);
}

// The cut chunk announces hexadecimal 10, so 16 bytes, and brings 11. ReplyPastTheBound names no
// length, so its size shows only while the body is being read.
INSTANTIATE_TEST_SUITE_P(
    Failures, FetchPageFailure,
    ::testing::Values(
        FailureCase{"ReplyCutOffInTheBody",
                    {ServerScript().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n2.1|a.exe,\nb.bin,").Close()},
                    nullptr},
        FailureCase{"ChunkedReplyCutOff",
                    {ServerScript().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n2.1|a.exe,\n").Close()},
                    nullptr},
        FailureCase{"ConnectionClosedWithoutReply", {ServerScript().Close()}, nullptr},
        FailureCase{"ReplyIsNoHttp", {ServerScript().Send("SSH-2.0-OpenSSH\r\n\r\n").Close()}, nullptr},
        FailureCase{"EndlessRedirection",
                    {ServerScript().Send(Reply("302 Found", "moved\n", "Location: /again\r\n"))},
                    nullptr},
        FailureCase{"ReplyPastTheBound",
                    {ServerScript().Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n").SendBody(1024 * 1024 + 1).Close()},
                    nullptr},
        // Fast enough for the receive bound, and far longer than the bound
        // of the whole fetch (30 s).
        FailureCase{"ReplyThatNeverEnds",
                    {ServerScript().Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n").SendInPackets(std::string(1000, 'x'), 3, 1000)},
                    nullptr},
        FailureCase{"UnreachableAddress", {}, nullptr},
        FailureCase{"UnresolvableName", {}, "update.tolvane.invalid"},
        FailureCase{"UnparsableUrl", {}, "bad host name"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Takes the session's receive bound (10 s) to end.
TEST(FetchPage, ReturnsWithTheTextUnchangedWhenTheServerNeverAnswers)
{
    ScriptedServer server(TestAddress(), ServerScript().SilenceUntilEnd());
    EXPECT_EQ(FetchInto(server.Url("/down/update.asp?ver=1.0")), kPrior);
}

}  // namespace
