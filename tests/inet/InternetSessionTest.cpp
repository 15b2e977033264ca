/*
 * Exercises the WinInet calls of the platform layer against scripted servers: opening a URL,
 * reading it, querying its header, decoding and closing handles. OpenAndRead runs the usual
 * sequence of session, URL, reads and two closes, and condenses it into an Outcome. Tests that
 * need an option or a header query make the calls themselves, in the same order. Error codes are
 * fetched with GetLastError directly after the call that failed, because a later call may replace
 * them.
 */
#include "platform/system.h"
#include "tests/inet/RequestRecording.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The outcome of opening a URL and reading it to the end, as WinInet codes.
struct Outcome {
    DWORD openError = 0;  // 0: InternetOpenUrlA gave a handle
    DWORD readError = 0;  // 0: InternetReadFile reached the end
    std::string body;
};

// Stores a failed open in openError and then skips the reads, so readError stays 0. When a read
// fails, the bytes received before it remain in body. An empty headers string is passed as a null
// pointer with length 0.
Outcome OpenAndRead(const std::string& url, const std::string& headers = "")
{
    Outcome outcome;
    HINTERNET hSession = InternetOpenA("TolvaneTest", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    EXPECT_NE(hSession, nullptr);
    HINTERNET hFile = InternetOpenUrlA(hSession, url.c_str(), headers.empty() ? nullptr : headers.c_str(),
                                       static_cast<DWORD>(headers.size()), INTERNET_FLAG_TRANSFER_ASCII, 1);
    if (hFile == nullptr) {
        // Has to come before the session is closed below, as that call may set a new error code.
        outcome.openError = GetLastError();
    } else {
        // Deliberately small, so that even short bodies take several reads: the 8 bytes of
        // "body\n..." need at least two.
        char buffer[5];
        DWORD dwRead = 0;
        for (;;) {
            // A read that returns TRUE with 0 bytes is the end of the body, and FALSE is an error.
            // Treating both alike would make a cut off reply look complete.
            if (!InternetReadFile(hFile, buffer, sizeof buffer, &dwRead)) {
                outcome.readError = GetLastError();
                break;
            }
            if (dwRead == 0) {
                break;
            }
            outcome.body.append(buffer, dwRead);
        }
        EXPECT_TRUE(InternetCloseHandle(hFile));
    }
    EXPECT_TRUE(InternetCloseHandle(hSession));
    return outcome;
}

// In each of the cases exactly one of the two codes is set: either the open fails and nothing is
// read, or the open succeeds and a read fails.
struct ErrorCase {
    const char* name;
    std::vector<ServerScript> scripts;  // empty: no server
    const char* host;                   // nullptr: the test's own address
    DWORD openError;
    DWORD readError;
};

// Test listings name a case by its name alone.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class SessionError : public ::testing::TestWithParam<ErrorCase> {};

// Both codes are compared in every case, so an error that is reported by the wrong call fails the
// test even when the code itself is right.
TEST_P(SessionError, IsReportedWithItsWinInetCode)
{
    const ErrorCase& c = GetParam();
    std::string host = c.host != nullptr ? c.host : TestAddress();
    std::unique_ptr<ScriptedServer> server;
    if (!c.scripts.empty()) {
        server = std::make_unique<ScriptedServer>(host, c.scripts);
    }
    Outcome outcome = OpenAndRead("http://" + host + "/file");
    EXPECT_EQ(outcome.openError, c.openError);
    EXPECT_EQ(outcome.readError, c.readError);
}

// BodyCutOff opens without an error because its header is complete; the break shows only when the
// reads run out after 10 of 100 bytes. A connection closed without a reply and a reply that is no
// HTTP share one code, so a caller cannot tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Errors, SessionError,
    ::testing::Values(
        ErrorCase{"BodyCutOff",
                  {ServerScript().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nten bytes.").Close()},
                  nullptr, 0, ERROR_INTERNET_CONNECTION_ABORTED},
        ErrorCase{"NoReply", {ServerScript().Close()}, nullptr, ERROR_HTTP_INVALID_SERVER_RESPONSE, 0},
        ErrorCase{"NotHttp", {ServerScript().Send("SSH-2.0-OpenSSH\r\n\r\n").Close()}, nullptr,
                  ERROR_HTTP_INVALID_SERVER_RESPONSE, 0},
        ErrorCase{"NobodyListens", {}, nullptr, ERROR_INTERNET_CANNOT_CONNECT, 0},
        ErrorCase{"NameNotResolved", {}, "update.tolvane.invalid", ERROR_INTERNET_NAME_NOT_RESOLVED, 0},
        ErrorCase{"EndlessRedirection",
                  {ServerScript().Send(Reply("302 Found", "", "Location: /again\r\n"))},
                  nullptr, ERROR_HTTP_REDIRECT_FAILED, 0}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(InternetOpenUrl, RefusesUrlsItCannotFetch)
{
    const struct {
        const char* url;
        DWORD error;
    } cases[] = {
        {"ftp://127.0.0.1/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"http://", ERROR_INTERNET_INVALID_URL},
        {"no url at all", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpenAndRead(c.url).openError, c.error) << c.url;
    }
}

// The header arrives before the body; the handle is handed out then, and the
// body is read as it comes.
TEST(InternetOpenUrl, ReturnsOnceTheHeaderHasArrived)
{
    // The announced 8 bytes are "body\n" and "...", sent after the pause in pieces of up to 3. The
    // LF must come back as a lone LF although the URL is opened for an ASCII transfer: line ends
    // are not converted at this level.
    ScriptedServer server(TestAddress(), ServerScript()
                                             .Send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n")
                                             .Silence(300)
                                             .SendInPackets("body\n...", 3, 50));
    Outcome outcome = OpenAndRead(server.Url("/file"));
    EXPECT_EQ(outcome.openError, 0u);
    EXPECT_EQ(outcome.readError, 0u);
    EXPECT_EQ(outcome.body, "body\n...");
}

TEST(InternetOpenUrl, FollowsRedirectionsOnTheSameServerWithTheCallersLines)
{
    std::string address = TestAddress();
    std::vector<ServerScript> scripts;
    // One script per redirection and a last one for the page make the four connections expected
    // below.
    for (const char* status : {"301 Moved Permanently", "303 See Other", "307 Temporary Redirect"}) {
        scripts.push_back(ServerScript().Send(Reply(status, "x", "Location: /next\r\n")));
    }
    scripts.push_back(ServerScript().Send(Reply("200 OK", "arrived")));
    ScriptedServer server(address, scripts);
    Outcome outcome = OpenAndRead(server.Url("/first"), "Host:" + address + "\r\nX-Caller: 1\r\n");
    EXPECT_EQ(outcome.openError, 0u);
    EXPECT_EQ(outcome.body, "arrived");
    std::vector<ServerConnection> connections = server.Connections();
    ASSERT_EQ(connections.size(), 4u);
    for (const ServerConnection& connection : connections) {
        // The search string spans two lines, which fixes their order as well: the caller's Host
        // line first, then the agent given to InternetOpenA. Both have to be on the redirected
        // requests too, not only on the first.
        EXPECT_NE(connection.request.find("\r\nHost:" + address + "\r\nUser-Agent: TolvaneTest\r\n"), std::string::npos)
            << VisibleBytes(connection.request);
        EXPECT_NE(connection.request.find("\r\nX-Caller: 1\r\n"), std::string::npos);
    }
}

// Sessions on several threads at once share only libcurl's global state and
// the handle table (run under ThreadSanitizer as well).
TEST(InternetSession, WorksOnSeveralThreadsAtOnce)
{
    ScriptedServer server(TestAddress(), ServerScript().SendInPackets(Reply("200 OK", PatternBytes(3000)), 500, 2));
    // Sized before the threads start and not resized afterwards, since each thread holds a
    // reference to its element. Each one writes only its own Outcome, so no lock is needed.
    std::vector<Outcome> outcomes(4);
    std::vector<std::thread> threads;
    for (Outcome& outcome : outcomes) {
        // The loop variable is itself a reference, so the capture refers to the vector element and
        // stays valid after the loop has moved on.
        threads.emplace_back([&server, &outcome] { outcome = OpenAndRead(server.Url("/file")); });
    }
    // All threads are joined before any outcome is read.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.openError, 0u);
        EXPECT_EQ(outcome.readError, 0u);
        EXPECT_EQ(outcome.body, PatternBytes(3000));
    }
}

// "decoded body\n", gzip-compressed.
const std::string kGzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\x4b\x49\x4d\xce\x4f\x49\x4d\x51\x48\xca\x4f\xa9"
                           "\xe4\x02\x00\x04\xda\x85\xa8\x0d\x00\x00\x00",
                           33);

// Decoding is off until the session's option turns it on, and then works
// only for a request that asks for the coding; a decoded reply no longer
// names its coding. The request's lines are never changed by it.
TEST(InternetDecoding, DecodesOnlyWhenAskedAndThenDropsTheCodingField)
{
    // The reply is the same gzip body in all three cases. Only the option and the request header
    // together lead to decoding; with one of them missing the caller gets the compressed bytes and
    // the field that names the coding.
    const struct {
        BOOL bOption;
        const char* headers;
        bool bDecoded;
    } cases[] = {
        {FALSE, "Accept-Encoding: gzip, deflate\r\n", false},
        {TRUE, "", false},
        {TRUE, "Accept-Encoding: gzip, deflate\r\n", true},
    };
    for (const auto& c : cases) {
        ScriptedServer server(TestAddress(), ServerScript().Send(Reply("200 OK", kGzipped, "Content-Encoding: gzip\r\n")));
        HINTERNET hSession = InternetOpenA("TolvaneTest", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        // A copy that can be written to, as the option is passed through a pointer to non-const
        // data. It is set on the session before the URL is opened, so that the request is already
        // made under it.
        BOOL bOption = c.bOption;
        ASSERT_TRUE(InternetSetOptionA(hSession, INTERNET_OPTION_HTTP_DECODING, &bOption, sizeof bOption));
        HINTERNET hFile = InternetOpenUrlA(hSession, server.Url("/f").c_str(), c.headers, static_cast<DWORD>(strlen(c.headers)),
                                           INTERNET_FLAG_TRANSFER_ASCII, 1);
        ASSERT_NE(hFile, nullptr);
        char szCoding[8];
        DWORD dwLength = sizeof szCoding;
        // The length goes in as the size of the buffer and comes out as the length of the text
        // without its zero, so 8 becomes 4 for "gzip".
        BOOL bNamed = HttpQueryInfoA(hFile, HTTP_QUERY_CONTENT_ENCODING, szCoding, &dwLength, nullptr);
        if (c.bDecoded) {
            EXPECT_FALSE(bNamed);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));
        } else {
            ASSERT_TRUE(bNamed);
            EXPECT_STREQ(szCoding, "gzip");
            EXPECT_EQ(dwLength, 4u);
        }
        char szHeader[512];
        // Set again because the query before it has overwritten the length.
        dwLength = sizeof szHeader;
        ASSERT_TRUE(HttpQueryInfoA(hFile, HTTP_QUERY_RAW_HEADERS_CRLF, szHeader, &dwLength, nullptr));
        // Holds in both directions: the field is missing exactly when the body was decoded. The
        // full header must agree with the single field query above.
        EXPECT_EQ(std::string(szHeader).find("\r\nContent-Encoding: gzip\r\n") == std::string::npos, c.bDecoded)
            << szHeader;
        std::string body;
        char buffer[64];
        DWORD dwRead = 0;
        while (InternetReadFile(hFile, buffer, sizeof buffer, &dwRead) && dwRead > 0)
            body.append(buffer, dwRead);
        EXPECT_EQ(body, c.bDecoded ? "decoded body\n" : kGzipped);
        InternetCloseHandle(hFile);
        InternetCloseHandle(hSession);
        // Waits for the server to finish with the connection before its record is read; index 0
        // below relies on that.
        ASSERT_TRUE(server.WaitUntilDone(1));
        std::string request = server.Connections()[0].request;
        size_t first = request.find("Accept-Encoding");
        EXPECT_EQ(first != std::string::npos, c.headers[0] != '\0') << VisibleBytes(request);
        // When the field is absent, first is npos and first + 1 wraps round to 0, so the whole
        // request is searched again and must still have no match. When it is present, the search
        // starts behind it and finds only a second copy.
        EXPECT_EQ(request.find("Accept-Encoding", first + 1), std::string::npos) << VisibleBytes(request);
    }
}

TEST(HttpQueryInfo, GivesFieldsAndTheWholeHeaderAndTheSizeNeeded)
{
    ScriptedServer server(TestAddress(), ServerScript().Send(Reply("200 OK", "x", "Content-Type: text/plain\r\n")));
    HINTERNET hSession = InternetOpenA("TolvaneTest", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET hFile = InternetOpenUrlA(hSession, server.Url("/f").c_str(), nullptr, 0, 0, 1);
    ASSERT_NE(hFile, nullptr);
    // "text/plain" has 10 characters, so the buffer lacks just the place for the zero. The call
    // must fail and report 11, the size with the zero.
    char szType[10];
    DWORD dwLength = sizeof szType;
    EXPECT_FALSE(HttpQueryInfoA(hFile, HTTP_QUERY_CONTENT_TYPE, szType, &dwLength, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(dwLength, 11u);
    char szLength[4];
    dwLength = sizeof szLength;
    EXPECT_TRUE(HttpQueryInfoA(hFile, HTTP_QUERY_CONTENT_LENGTH, szLength, &dwLength, nullptr));
    EXPECT_STREQ(szLength, "1");
    char szHeader[128];
    dwLength = sizeof szHeader;
    EXPECT_TRUE(HttpQueryInfoA(hFile, HTTP_QUERY_RAW_HEADERS_CRLF, szHeader, &dwLength, nullptr));
    // On success the length leaves out the zero, so the string is built from exactly the 64 bytes
    // of the header. It includes the empty line at the end.
    EXPECT_EQ(std::string(szHeader, dwLength), "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Type: text/plain\r\n\r\n");
    InternetCloseHandle(hFile);
    InternetCloseHandle(hSession);
}

TEST(InternetHandles, AreCheckedForKindAndLife)
{
    HINTERNET hSession = InternetOpenA("TolvaneTest", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(hSession, nullptr);
    char buffer[4];
    DWORD dwRead = 7;
    // A live handle of the wrong kind gets a code of its own, different from that of a closed one.
    EXPECT_FALSE(InternetReadFile(hSession, buffer, sizeof buffer, &dwRead));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
    EXPECT_TRUE(InternetCloseHandle(hSession));
    // The value is stale now. Closing it again or opening a URL with it must be answered with an
    // error, so handles have to be looked up before they are used.
    EXPECT_FALSE(InternetCloseHandle(hSession));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(InternetOpenUrlA(hSession, "http://127.0.0.1/", nullptr, 0, 0, 1), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
