// The whole updater on a network where only a proxy reaches the web: squid
// knows the update server's name from a hosts file of its own, and the
// updater cannot resolve it, so every request that arrives went through the
// proxy.
#include "tests/e2e/Installation.h"
#include "tests/e2e/TerminalOutput.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/SquidServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

const char kFailure[] = u8"升级失败，请检测网络后，重新升级...";
const char kMirror[] = "mirror.vendor.test";
const char* const kFiles[] = {"Quillo.exe", "Core.bin", "readme.txt"};

// The proxy variables as the test wants them, whatever the test's own
// environment holds (an empty variable counts as unset).
std::vector<std::string> ProxyEnvironment(const std::string& httpProxy, const std::string& noProxy = "",
                                          const std::string& httpsProxy = "")
{
    return {"http_proxy=" + httpProxy, "https_proxy=" + httpsProxy, "HTTPS_PROXY=", "all_proxy=", "ALL_PROXY=",
            "no_proxy=" + noProxy, "NO_PROXY="};
}

class ProxyRun : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ("", m_install.SanitizerReports()); }

    // A release of three files and the check's reply for it.
    void ServeRelease()
    {
        m_newReader = ReadBytes(ReaderProgram()) + "\nreader 2.2.0\n";
        m_install.Serve("Quillo.exe", m_newReader);
        m_install.Serve("Core.bin", PatternBytes(30000, 1));
        m_install.Serve("readme.txt", "Tolvane 2.2.0\r\n");
        m_install.SetReply("2.2.0|Quillo.exe,Core.bin,readme.txt,\r\n");
        WriteBytes(m_install.InstallPath("readme.txt"), "old readme");
    }

    // The requests an update makes for one of the release's files, and for
    // all of them.
    int RequestsFor(const std::string& name) const
    {
        return RequestsForFile(name == "Quillo.exe" ? m_newReader.size() : name == "Core.bin" ? 30000 : 15);
    }
    int FileRequests() const
    {
        int nRequests = 0;
        for (const char* name : kFiles)
            nRequests += RequestsFor(name);
        return nRequests;
    }

    std::unique_ptr<SquidServer> StartSquid(bool askForCredentials = false)
    {
        SquidServer::Options options;
        options.address = TestAddress("squid");
        options.hosts = m_install.Address() + " " + UpdateHostName() + " " + kMirror;
        options.askForCredentials = askForCredentials;
        return std::make_unique<SquidServer>(options);
    }

    // How many times squid was asked for the URL.
    static int ProxiedCount(const SquidServer& squid, const std::string& url)
    {
        int count = 0;
        for (const ProxiedRequest& request : squid.Requests())
            count += request.method == "GET" && request.url == url ? 1 : 0;
        return count;
    }

    std::string ReleaseUrl(const std::string& host, const std::string& name) const
    {
        return "http://" + host + "/down/" + name;
    }

    void ExpectNothingInstalled()
    {
        EXPECT_EQ("old readme", ReadBytes(m_install.InstallPath("readme.txt")));
        EXPECT_FALSE(PathExists(m_install.InstallPath("Bin/Core")));
        EXPECT_FALSE(ReadBytes(m_install.InstallPath("Quillo.exe")) == m_newReader);
    }

    Installation m_install;
    std::string m_newReader;
};

struct RouteCase {
    const char* label;
    bool redirectToMirror;
    bool bypassed;  // the update server's name is on the bypass list
};

void PrintTo(const RouteCase& value, std::ostream* stream)
{
    *stream << value.label;
}

class ProxyRoute : public ProxyRun, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ProxyRoute, WholeUpdateTakesTheProxyRoute)
{
    const RouteCase& route = GetParam();
    ServeRelease();
    // The files move to another name; the check stays where it is.
    std::string locations =
        route.redirectToMirror
            ? std::string("location /down/ { if ($host != ") + kMirror + ") { return 301 http://" + kMirror +
                  "$request_uri; } }"
            : "";
    m_install.StartServer(locations);
    m_install.StartReader("2.1.0");
    std::unique_ptr<SquidServer> squid = StartSquid();

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate(
        {"2.1.0"}, ProxyEnvironment(squid->ProxyUrl(), route.bypassed ? UpdateHostName() : ""), "Update",
        route.bypassed);
    ASSERT_TRUE(update->WaitForEnd()) << update->Output();
    EXPECT_EQ(0, update->ExitCode()) << update->Output() << squid->AccessLog();

    EXPECT_EQ(m_newReader, ReadBytes(m_install.InstallPath("Quillo.exe")));
    EXPECT_EQ(PatternBytes(30000, 1), ReadBytes(m_install.InstallPath("Bin/Core")));
    EXPECT_EQ("Tolvane 2.2.0\r\n", ReadBytes(m_install.InstallPath("readme.txt")));
    EXPECT_TRUE(WaitFor([&] { return m_install.ReaderLogHas("start "); })) << m_install.ReaderLog();

    // The check, then the requests of each file, all through squid unless
    // bypassed.
    std::string log = squid->AccessLog();
    int proxied = route.bypassed ? 0 : 1;
    EXPECT_EQ(proxied, ProxiedCount(*squid, "http://" + UpdateHostName() + "/down/update.asp?ver=2.1.0")) << log;
    for (const char* name : kFiles) {
        EXPECT_EQ(RequestsFor(name) * proxied, ProxiedCount(*squid, ReleaseUrl(UpdateHostName(), name)))
            << name << "\n" << log;
        EXPECT_EQ(route.redirectToMirror ? RequestsFor(name) : 0, ProxiedCount(*squid, ReleaseUrl(kMirror, name)))
            << name << "\n" << log;
    }
    // nginx saw every request coming from squid's address, or from the
    // updater's when bypassed.
    std::string client = (route.bypassed ? "127.0.0.1" : squid->Address()) + " ";
    std::string served = m_install.AccessLog();
    size_t lines = 0;
    for (size_t start = 0; start < served.size(); start = served.find('\n', start) + 1) {
        EXPECT_EQ(0, served.compare(start, client.size(), client)) << served;
        ++lines;
        if (served.find('\n', start) == std::string::npos)
            break;
    }
    EXPECT_EQ(static_cast<size_t>(1 + (route.redirectToMirror ? 2 : 1) * FileRequests()), lines) << served;
}

INSTANTIATE_TEST_SUITE_P(Squid, ProxyRoute,
                         ::testing::Values(RouteCase{"Direct", false, false},
                                           RouteCase{"MovedToAnotherName", true, false},
                                           RouteCase{"Bypassed", false, true}),
                         [](const ::testing::TestParamInfo<RouteCase>& info) { return info.param.label; });

TEST_F(ProxyRun, ProxyThatAsksForCredentialsFailsTheDownloadsAndInstallsNothing)
{
    ServeRelease();
    m_install.StartServer();
    m_install.StartReader("2.1.0");
    std::unique_ptr<SquidServer> squid = StartSquid(true);

    std::unique_ptr<ChildProcess> update =
        m_install.StartUpdate({"2.1.0"}, ProxyEnvironment(squid->ProxyUrl()), "Update", false);
    ASSERT_TRUE(WaitFor([&] { return update->Output().find(kFailure) != std::string::npos; })) << update->Output();
    EXPECT_TRUE(ShowsMessageBox(update->Output(), "Update", kFailure)) << update->Output();
    ExpectNothingInstalled();
    for (const char* name : kFiles) {
        EXPECT_EQ(0, m_install.RequestCount(std::string("/down/") + name)) << m_install.AccessLog();
    }
    for (const ProxiedRequest& request : squid->Requests()) {
        if (request.url.find("update.asp") == std::string::npos) {
            EXPECT_EQ(407, request.status) << request.url;
        }
    }
    update->Signal(SIGINT);
    EXPECT_TRUE(update->WaitForEnd()) << update->Output();
}

struct TunnelCase {
    const char* label;
    bool httpsBuild;  // the updater built for an https server, else downloads moved to https
};

void PrintTo(const TunnelCase& value, std::ostream* stream)
{
    *stream << value.label;
}

class ProxyTunnel : public ProxyRun, public ::testing::WithParamInterface<TunnelCase> {};

// https through squid: a CONNECT tunnel to port 443 for each request, with
// TLS to the update server inside it, verified as without a proxy.
TEST_P(ProxyTunnel, HttpsUpdateGoesThroughCONNECTTunnels)
{
    const TunnelCase& tunnel = GetParam();
    std::string pki = m_install.Root() + "/pki/";
    std::string command =
        std::string(TOLVANE_SOURCE_DIR) + "/tests/support/make-test-pki " + pki + " " + UpdateHostName();
    ASSERT_EQ(0, system(command.c_str()));
    ServeRelease();
    std::string tls = "listen " + m_install.Address() + ":443 ssl;\nssl_certificate " + pki +
                      "server.pem;\nssl_certificate_key " + pki + "key.pem;\n";
    if (tunnel.httpsBuild) {
        m_install.UseUpdateProgram(UpdateHttpsProgram());
        tls += "if ($scheme = http) { return 403; }\n";
    } else {
        tls += "location /down/ { if ($scheme = http) { return 301 https://" + UpdateHostName() +
               "$request_uri; } }\n";
    }
    m_install.StartServer(tls);
    m_install.StartReader("2.1.0");
    std::unique_ptr<SquidServer> squid = StartSquid();

    std::vector<std::string> environment = ProxyEnvironment(squid->ProxyUrl(), "", squid->ProxyUrl());
    environment.push_back("SSL_CERT_FILE=" + pki + "ca.pem");
    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"}, environment, "Update", false);
    ASSERT_TRUE(update->WaitForEnd()) << update->Output();
    EXPECT_EQ(0, update->ExitCode()) << update->Output() << squid->AccessLog();
    EXPECT_EQ(m_newReader, ReadBytes(m_install.InstallPath("Quillo.exe")));
    EXPECT_EQ(PatternBytes(30000, 1), ReadBytes(m_install.InstallPath("Bin/Core")));
    EXPECT_EQ("Tolvane 2.2.0\r\n", ReadBytes(m_install.InstallPath("readme.txt")));

    // At most a tunnel for every request of a file (and for the check of the
    // https build), fewer where a kept one carries the next request; how many
    // depends on how the files in flight overlap. The redirected build asks
    // for each file in plain HTTP first.
    int tunnels = 0;
    for (const ProxiedRequest& request : squid->Requests())
        tunnels += request.method == "CONNECT" && request.url == UpdateHostName() + ":443" ? 1 : 0;
    EXPECT_LE(tunnels, FileRequests() + (tunnel.httpsBuild ? 1 : 0)) << squid->AccessLog();
    EXPECT_GE(tunnels, tunnel.httpsBuild ? 2 : 1) << squid->AccessLog();
    for (const char* name : kFiles) {
        EXPECT_EQ(tunnel.httpsBuild ? 0 : RequestsFor(name), ProxiedCount(*squid, ReleaseUrl(UpdateHostName(), name)))
            << squid->AccessLog();
    }
    EXPECT_EQ(tunnel.httpsBuild ? 0 : 1,
              ProxiedCount(*squid, "http://" + UpdateHostName() + "/down/update.asp?ver=2.1.0"))
        << squid->AccessLog();
    std::string served = m_install.AccessLog();
    EXPECT_EQ(std::string::npos, served.find("127.0.0.1 ")) << served;
    int requests = 0;
    for (size_t at = served.find("\"GET /down/"); at != std::string::npos; at = served.find("\"GET /down/", at + 1))
        ++requests;
    EXPECT_EQ(1 + (tunnel.httpsBuild ? 1 : 2) * FileRequests(), requests) << served;
}

INSTANTIATE_TEST_SUITE_P(Squid, ProxyTunnel,
                         ::testing::Values(TunnelCase{"HttpsServer", true}, TunnelCase{"MovedToHttps", false}),
                         [](const ::testing::TestParamInfo<TunnelCase>& info) { return info.param.label; });

struct BrokenProxyCase {
    const char* label;
    const char* setting;  // "ADDR" stands for an address where nothing listens
};

void PrintTo(const BrokenProxyCase& value, std::ostream* stream)
{
    *stream << value.label;
}

class BrokenProxy : public ProxyRun, public ::testing::WithParamInterface<BrokenProxyCase> {};

// The check fails as the system's session fails it: the reader is left
// alone, and nothing is fetched or installed.
TEST_P(BrokenProxy, InstallsNothing)
{
    ServeRelease();
    m_install.StartServer();
    m_install.StartReader("2.1.0");
    std::string setting = GetParam().setting;
    size_t mark = setting.find("ADDR");
    if (mark != std::string::npos)
        setting.replace(mark, 4, TestAddress("squid"));

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"}, ProxyEnvironment(setting), "Update", false);
    ASSERT_TRUE(WaitFor([&] { return update->Output().find(kFailure) != std::string::npos; })) << update->Output();
    EXPECT_TRUE(ShowsMessageBox(update->Output(), "Update", kFailure)) << update->Output();
    EXPECT_FALSE(m_install.ReaderLogHas("quit 2.1.0")) << m_install.ReaderLog();
    ExpectNothingInstalled();
    EXPECT_EQ("", m_install.AccessLog());
    update->Signal(SIGINT);
    EXPECT_TRUE(update->WaitForEnd()) << update->Output();
}

INSTANTIATE_TEST_SUITE_P(Squid, BrokenProxy,
                         ::testing::Values(BrokenProxyCase{"NothingListens", "http://ADDR:3128"},
                                           BrokenProxyCase{"Malformed", "http://ADDR:port"}),
                         [](const ::testing::TestParamInfo<BrokenProxyCase>& info) { return info.param.label; });

}  // namespace
