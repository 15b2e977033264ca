#include "platform/system.h"
#include "tests/inet/RequestRecording.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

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

Outcome OpenAndRead(const std::string& url, const std::string& headers = "")
{
    Outcome outcome;
    HINTERNET hSession = InternetOpenA("TolvaneTest", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    EXPECT_NE(hSession, nullptr);
    HINTERNET hFile = InternetOpenUrlA(hSession, url.c_str(), headers.empty() ? nullptr : headers.c_str(),
                                       static_cast<DWORD>(headers.size()), INTERNET_FLAG_TRANSFER_ASCII, 1);
    if (hFile == nullptr) {
        outcome.openError = GetLastError();
    } else {
        char buffer[5];
        DWORD dwRead = 0;
        for (;;) {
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
    std::vector<Outcome> outcomes(4);
    std::vector<std::thread> threads;
    for (Outcome& outcome : outcomes) {
        threads.emplace_back([&server, &outcome] { outcome = OpenAndRead(server.Url("/file")); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.openError, 0u);
        EXPECT_EQ(outcome.readError, 0u);
        EXPECT_EQ(outcome.body, PatternBytes(3000));
    }
}

TEST(InternetHandles, AreCheckedForKindAndLife)
{
    HINTERNET hSession = InternetOpenA("TolvaneTest", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(hSession, nullptr);
    char buffer[4];
    DWORD dwRead = 7;
    EXPECT_FALSE(InternetReadFile(hSession, buffer, sizeof buffer, &dwRead));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
    EXPECT_TRUE(InternetCloseHandle(hSession));
    EXPECT_FALSE(InternetCloseHandle(hSession));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(InternetOpenUrlA(hSession, "http://127.0.0.1/", nullptr, 0, 0, 1), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
