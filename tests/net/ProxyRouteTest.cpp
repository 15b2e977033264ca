#include "net/DownloadFile.h"
#include "net/ProbeSize.h"

#include "tests/net/NetTestFiles.h"
#include "tests/support/ProgressWindow.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <ostream>
#include <string>

namespace {

std::string RequestBytes(const std::string& target, const std::string& host)
{
    return "GET " + target + " HTTP/1.1\r\nHost:" + host +
           "\r\nAccept:*/*\r\nUser-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
           "Connection:Keep-Alive\r\n\r\n";
}

std::string FileReply(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Redirect(const std::string& location)
{
    return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

// A host that resolves nowhere: only the proxy can reach it.
const char kFileHost[] = "files.vendor.test";

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Requests from a worker-like caller with the proxy variables under the
// test's control.
class ProxyRoute : public testing::Test {
protected:
    void SetUp() override
    {
        ClearVariables();
        m_pState = new CTransferProgress;
        m_pState->m_hProgress = m_progress.Handle();
    }

    void TearDown() override
    {
        delete m_pState;
        ClearVariables();
    }

    static void ClearVariables()
    {
        for (const char* pszName : kProxyVariables)
            unsetenv(pszName);
    }

    int Fetch(const std::string& url)
    {
        return DownloadFile(CString(url.c_str()), &m_pState->m_nDownloaded, CString(m_folder.WindowsPath("f.upt").c_str()),
                            m_pState);
    }

    std::string Local() const { return m_folder.Path("f.upt"); }

    TemporaryFolder m_folder;
    ProgressWindow m_progress;
    CTransferProgress* m_pState = nullptr;
};

TEST_F(ProxyRoute, ProbeAndDownloadAskTheProxyForTheWholeUrl)
{
    ScriptedServer proxy(TestAddress("proxy"), ServerScript().Send(FileReply("core bytes")));
    setenv("http_proxy", ("http://" + proxy.Address() + ":80").c_str(), 1);
    std::string url = std::string("http://") + kFileHost + "/down/Core.bin";
    EXPECT_EQ(ProbeSize(CString(url.c_str())), 10);
    EXPECT_EQ(Fetch(url), 0);
    EXPECT_EQ(ReadWholeFile(Local()), "core bytes");
    EXPECT_EQ(m_pState->m_nDownloaded, 10);
    ASSERT_TRUE(proxy.WaitUntilDone(2));
    for (const ServerConnection& connection : proxy.Connections())
        EXPECT_EQ(connection.request, RequestBytes(url, kFileHost));
}

struct DirectCase {
    const char* name;
    const char* variable;
    std::string value;  // "PROXY" stands for the proxy's address
    const char* bypass;  // no_proxy, "DIRECT" for the server's address
};

void PrintTo(const DirectCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProxyBypass : public ProxyRoute, public testing::WithParamInterface<DirectCase> {};

// With the host bypassed, or no usable proxy setting, every byte is as
// without any proxy.
TEST_P(ProxyBypass, RequestGoesDirectByteForByte)
{
    const DirectCase& c = GetParam();
    ScriptedServer server(TestAddress(), ServerScript().Send(FileReply("direct")));
    ScriptedServer proxy(TestAddress("proxy"), ServerScript().Send(FileReply("proxied")));
    std::string value = c.value;
    if (value.compare(0, 5, "PROXY") == 0)
        value = proxy.Address() + value.substr(5);
    setenv(c.variable, value.c_str(), 1);
    if (c.bypass != nullptr)
        setenv("no_proxy", std::string(c.bypass) == "DIRECT" ? server.Address().c_str() : c.bypass, 1);
    EXPECT_EQ(Fetch(server.Url("/down/Core.bin")), 0);
    EXPECT_EQ(ReadWholeFile(Local()), "direct");
    ASSERT_TRUE(server.WaitUntilDone(1));
    EXPECT_EQ(server.Connections()[0].request, RequestBytes("/down/Core.bin", server.Address()));
    EXPECT_EQ(proxy.ConnectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    ProxyRoute, ProxyBypass,
    testing::Values(DirectCase{"HostOnBypassList", "http_proxy", "PROXY:80", "DIRECT"},
                    DirectCase{"BypassEverything", "http_proxy", "PROXY:80", "*"},
                    DirectCase{"MalformedPort", "http_proxy", "http://PROXY:port", nullptr},
                    DirectCase{"UnsupportedScheme", "http_proxy", "socks5://PROXY:80", nullptr},
                    DirectCase{"UpperCaseHttpVariable", "HTTP_PROXY", "PROXY:80", nullptr},
                    DirectCase{"OnlyForHttps", "https_proxy", "PROXY:80", nullptr}),
    [](const testing::TestParamInfo<DirectCase>& info) { return std::string(info.param.name); });

TEST_F(ProxyRoute, RedirectIsFollowedThroughTheProxy)
{
    std::string url = std::string("http://") + kFileHost + "/down/Core.bin";
    std::string mirror = "http://mirror.vendor.test/pub/Core.bin";
    ScriptedServer proxy(TestAddress("proxy"), {ServerScript().Send(Redirect(mirror)), ServerScript().Send(FileReply("moved"))});
    setenv("http_proxy", (proxy.Address() + ":80").c_str(), 1);
    EXPECT_EQ(Fetch(url), 0);
    EXPECT_EQ(ReadWholeFile(Local()), "moved");
    ASSERT_TRUE(proxy.WaitUntilDone(2));
    EXPECT_EQ(proxy.Connections()[0].request, RequestBytes(url, kFileHost));
    EXPECT_EQ(proxy.Connections()[1].request, RequestBytes(mirror, "mirror.vendor.test"));
}

TEST_F(ProxyRoute, RedirectToABypassedHostGoesDirect)
{
    ScriptedServer server(TestAddress(), ServerScript().Send(FileReply("direct")));
    std::string url = std::string("http://") + kFileHost + "/down/Core.bin";
    ScriptedServer proxy(TestAddress("proxy"), ServerScript().Send(Redirect(server.Url("/pub/Core.bin"))));
    setenv("http_proxy", (proxy.Address() + ":80").c_str(), 1);
    setenv("no_proxy", server.Address().c_str(), 1);
    EXPECT_EQ(Fetch(url), 0);
    EXPECT_EQ(ReadWholeFile(Local()), "direct");
    ASSERT_TRUE(server.WaitUntilDone(1));
    EXPECT_EQ(server.Connections()[0].request, RequestBytes("/pub/Core.bin", server.Address()));
    EXPECT_EQ(proxy.ConnectionCount(), 1u);
}

struct RefusalCase {
    const char* name;
    std::string reply;  // empty: nothing listens on the proxy's port
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProxyRefusal : public ProxyRoute, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ProxyRefusal, FailsProbeAndDownload)
{
    const RefusalCase& c = GetParam();
    std::string url = std::string("http://") + kFileHost + "/down/Core.bin";
    if (c.reply.empty()) {
        setenv("http_proxy", (TestAddress("proxy") + ":3128").c_str(), 1);
        EXPECT_EQ(ProbeSize(CString(url.c_str())), 0);
        EXPECT_EQ(Fetch(url), -1);
    } else {
        ScriptedServer proxy(TestAddress("proxy"), ServerScript().Send(c.reply));
        setenv("http_proxy", (proxy.Address() + ":80").c_str(), 1);
        EXPECT_EQ(ProbeSize(CString(url.c_str())), 0);
        EXPECT_EQ(Fetch(url), -1);
        EXPECT_EQ(proxy.ConnectionCount(), 2u);
    }
    EXPECT_FALSE(FileExists(Local()));
    EXPECT_EQ(m_pState->m_nDownloaded, 0);
}

INSTANTIATE_TEST_SUITE_P(
    ProxyRoute, ProxyRefusal,
    testing::Values(RefusalCase{"AuthenticationRequired",
                                "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n"
                                "Content-Length: 5\r\n\r\ndenied"},
                    RefusalCase{"BadGateway", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 5\r\n\r\nnoway"},
                    RefusalCase{"NothingListens", ""}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

struct TunnelCase {
    const char* name;
    ServerScript script;
};

void PrintTo(const TunnelCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProxyTunnelRefusal : public ProxyRoute, public testing::WithParamInterface<TunnelCase> {};

// An https request asks the proxy for a tunnel and nothing else: the request
// itself never leaves in the clear, whatever the proxy answers.
TEST_P(ProxyTunnelRefusal, FailsWithoutSendingTheRequest)
{
    ScriptedServer proxy(TestAddress("proxy"), GetParam().script);
    setenv("https_proxy", (proxy.Address() + ":80").c_str(), 1);
    std::string url = std::string("https://") + kFileHost + "/down/Core.bin";
    EXPECT_EQ(ProbeSize(CString(url.c_str())), 0);
    EXPECT_EQ(Fetch(url), -1);
    EXPECT_FALSE(FileExists(Local()));
    ASSERT_TRUE(proxy.WaitUntilDone(2));
    for (const ServerConnection& connection : proxy.Connections()) {
        EXPECT_EQ(connection.request,
                  std::string("CONNECT ") + kFileHost + ":443 HTTP/1.1\r\nHost: " + kFileHost + ":443\r\n\r\n");
        EXPECT_EQ(connection.laterBytes.find("GET "), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ProxyRoute, ProxyTunnelRefusal,
    testing::Values(
        TunnelCase{"AuthenticationRequired",
                   ServerScript()
                       .Send("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n")
                       .AwaitPeerClose()},
        TunnelCase{"BadGateway", ServerScript().Send("HTTP/1.1 502 Bad Gateway\r\n\r\n").AwaitPeerClose()},
        TunnelCase{"Redirection",
                   ServerScript()
                       .Send("HTTP/1.1 302 Found\r\nLocation: http://elsewhere.test/\r\nContent-Length: 0\r\n\r\n")
                       .AwaitPeerClose()},
        // Two header bytes a second, within the receive time-out, for far
        // longer than the answer's deadline (10 s).
        TunnelCase{"AnswerThatNeverEnds",
                   ServerScript()
                       .Send("HTTP/1.1 200 Connection established\r\n")
                       .SendInPackets(std::string(900, 'X'), 1, 500)
                       .AwaitPeerClose()},
        TunnelCase{"AnswerCutShort", ServerScript().Send("HTTP/1.1 200 Connection established\r\n").Close()},
        TunnelCase{"PlainHttpInsideTheTunnel",
                   ServerScript()
                       .Send("HTTP/1.1 200 Connection established\r\n\r\n"
                             "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfake")
                       .AwaitPeerClose()}),
    [](const testing::TestParamInfo<TunnelCase>& info) { return std::string(info.param.name); });

}  // namespace
