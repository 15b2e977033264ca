// The check, the probes and the downloads against the web servers vendors
// run, each in its plain set-up and in the set-ups that vendors meet: a
// compressed check reply, chunked files, relative redirections, long reply
// headers. Each set-up is first shown to really produce its case.
#include "net/DownloadFile.h"
#include "net/FetchPage.h"
#include "net/ProbeSize.h"

#include "tests/net/NetTestFiles.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ProgressWindow.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"
#include "tests/support/WebServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum class Server { Nginx, Apache, Lighttpd };

// What a raw request shows about the set-up.
enum class Shows {
    Nothing,
    CompressedCheck,  // the check reply is gzip-compressed for the updater's request
    ChunkedFile,  // Core.bin comes chunked, without a length
    RelativeLocation,  // moved.bin is redirected to the path /down/Core.bin
    LongHeader,  // Core.bin's reply header is longer than 1024 bytes
};

struct ServerCase {
    const char* name;
    Server server;
    std::string config;
    std::vector<Shows> shows;
    bool redirectsMoved;  // moved.bin is redirected to Core.bin rather than served
};

void PrintTo(const ServerCase& c, std::ostream* os)
{
    *os << c.name;
}

const char kNginxCheck[] =
    "location = /down/update.asp { rewrite ^ /manifests/full.txt? last; }\n"
    "location /manifests/ { default_type text/plain; }\n";
const char kApacheCheck[] = "RewriteEngine on\nRewriteRule ^/down/update\\.asp$ /manifests/full.txt [L]\n";
const char kLighttpdCheck[] = "url.rewrite-once = (\"^/down/update\\.asp\" => \"/manifests/full.txt\")\n";

std::string SecurityHeaders()
{
    std::string policy = "default-src 'self'";
    for (int i = 0; i < 40; ++i)
        policy += "; img-src https://cdn" + std::to_string(i) + ".example.com";
    return "add_header Strict-Transport-Security \"max-age=63072000; includeSubDomains; preload\" always;\n"
           "add_header Content-Security-Policy \"" + policy + "\" always;\n"
           "add_header X-Frame-Options DENY always;\n"
           "add_header Referrer-Policy no-referrer always;\n";
}

const std::vector<ServerCase> kSetUps = {
    {"NginxPlain", Server::Nginx, kNginxCheck, {Shows::Nothing}, false},
    {"NginxGzipOn", Server::Nginx, std::string(kNginxCheck) + "gzip on; gzip_min_length 1; gzip_types text/plain;",
     {Shows::CompressedCheck}, false},
    {"NginxSsiOn", Server::Nginx, std::string(kNginxCheck) + "location /down/ { ssi on; ssi_types *; }",
     {Shows::ChunkedFile}, false},
    {"NginxRelativeRedirect", Server::Nginx,
     std::string(kNginxCheck) + "absolute_redirect off;\nlocation = /down/moved.bin { return 301 /down/Core.bin; }",
     {Shows::RelativeLocation}, true},
    {"NginxSecurityHeaders", Server::Nginx, std::string(kNginxCheck) + SecurityHeaders(), {Shows::LongHeader}, false},
    {"ApacheWithoutCompressedCheck", Server::Apache,
     std::string(kApacheCheck) + "SetEnvIf Request_URI \"^/down/update\\.asp$\" no-gzip=1\n", {Shows::Nothing}, false},
    {"ApacheDebianDefaults", Server::Apache,
     std::string(kApacheCheck) + "RewriteRule ^/down/moved\\.bin$ /down/Core.bin [R=302,L]\n", {Shows::CompressedCheck},
     true},
    {"LighttpdPlain", Server::Lighttpd, kLighttpdCheck, {Shows::Nothing}, false},
    {"LighttpdDeflateAndRelativeRedirect", Server::Lighttpd,
     std::string(kLighttpdCheck) +
         "deflate.mimetypes = (\"text/plain\")\ndeflate.allowed-encodings = (\"gzip\", \"deflate\")\n"
         "url.redirect = (\"^/down/moved\\.bin$\" => \"/down/Core.bin\")\n",
     {Shows::CompressedCheck, Shows::RelativeLocation}, true},
};

// The check reply: long enough for every server to compress it.
std::string CheckReply()
{
    std::string reply = "2.2.0|Core.bin,Skin.plus.txt,moved.bin,\n";
    for (int i = 0; i < 12; ++i)
        reply += "line " + std::to_string(i) + " of the reply that servers compress\n";
    return reply;
}

std::string FetchedLines(const std::string& body)
{
    std::string text;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        text += body.substr(start, end - start) + "\r\n";
        start = end + 1;
    }
    return text;
}

std::string RawGet(const std::string& address, const std::string& target, const std::string& extra = "")
{
    return RawExchange(address, "GET " + target + " HTTP/1.1\r\nHost: " + address + "\r\n" + extra +
                                    "Connection: close\r\n\r\n");
}

class ServerSetUp : public testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override
    {
        if (GetParam().server == Server::Apache && !WebServer::CanRunApache())
            GTEST_SKIP() << "Apache needs a process that is root outside any user namespace";
        std::filesystem::create_directories(m_root.Path("manifests"));
        std::filesystem::create_directories(m_root.Path("down"));
        WriteWholeFile(m_root.Path("manifests/full.txt"), CheckReply());
        WriteWholeFile(m_root.Path("down/Core.bin"), PatternBytes(70000, 1));
        WriteWholeFile(m_root.Path("down/Skin.plus.txt"), PatternBytes(3000, 2));
        if (!GetParam().redirectsMoved)
            WriteWholeFile(m_root.Path("down/moved.bin"), PatternBytes(70000, 1));
        std::string address = TestAddress();
        if (GetParam().server == Server::Nginx) {
            m_pNginx = std::make_unique<NginxServer>(address, m_root.Path(""), GetParam().config);
        } else {
            m_pServer = std::make_unique<WebServer>(
                GetParam().server == Server::Apache ? WebServer::Apache : WebServer::Lighttpd, address,
                m_root.Path(""), GetParam().config);
        }
    }

    std::string Url(const std::string& path) const { return "http://" + TestAddress() + path; }
    std::string Log() const { return m_pNginx ? m_pNginx->ErrorLog() : m_pServer ? m_pServer->ErrorLog() : ""; }

    TemporaryFolder m_root;
    std::unique_ptr<NginxServer> m_pNginx;
    std::unique_ptr<WebServer> m_pServer;
};

TEST_P(ServerSetUp, ServesTheCheckAndEveryFile)
{
    const ServerCase& c = GetParam();
    std::string address = TestAddress();
    for (Shows shows : c.shows) {
        std::string check = RawGet(address, "/down/update.asp?ver=2.1.0", "Accept-Encoding: gzip, deflate\r\n");
        switch (shows) {
        case Shows::Nothing:
            EXPECT_EQ(check.find("Content-Encoding"), std::string::npos);
            break;
        case Shows::CompressedCheck:
            EXPECT_NE(check.find("\r\nContent-Encoding: gzip\r\n"), std::string::npos);
            break;
        case Shows::ChunkedFile:
            EXPECT_NE(RawGet(address, "/down/Core.bin").find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos);
            break;
        case Shows::RelativeLocation:
            EXPECT_NE(RawGet(address, "/down/moved.bin").find("\r\nLocation: /down/Core.bin\r\n"), std::string::npos);
            break;
        case Shows::LongHeader:
            EXPECT_GT(RawGet(address, "/down/Core.bin").find("\r\n\r\n"), 1024u);
            break;
        }
    }

    CString text;
    FetchPage(CString(Url("/down/update.asp?ver=2.1.0").c_str()), text);
    EXPECT_EQ(std::string(static_cast<LPCSTR>(text), static_cast<size_t>(text.GetLength())),
              FetchedLines(CheckReply()))
        << Log();

    ProgressWindow progress;
    CTransferProgress* pState = new CTransferProgress;
    pState->m_hProgress = progress.Handle();
    pState->m_dwStartTick = GetTickCount();
    TemporaryFolder local;
    struct Listed {
        const char* name;
        std::string bytes;
    } listed[] = {{"Core.bin", PatternBytes(70000, 1)},
                  {"Skin.plus.txt", PatternBytes(3000, 2)},
                  {"moved.bin", PatternBytes(70000, 1)}};
    // Chunked replies state no length; the probe counts them as 0.
    bool bChunked = c.shows[0] == Shows::ChunkedFile;
    LONG nCoreProbe = bChunked ? 0 : 70000;
    LONG expectedSizes[] = {nCoreProbe, bChunked ? 0 : 3000, nCoreProbe};
    LONG nTotal = 0;
    for (size_t i = 0; i < 3; ++i) {
        std::string url = Url(std::string("/down/") + listed[i].name);
        EXPECT_EQ(ProbeSize(CString(url.c_str())), expectedSizes[i]) << listed[i].name << "\n" << Log();
        std::string staging = std::string(listed[i].name) + ".upt";
        EXPECT_EQ(DownloadFile(CString(url.c_str()), &pState->m_nDownloaded, CString(local.WindowsPath(staging).c_str()),
                               pState),
                  0)
            << listed[i].name << "\n" << Log();
        EXPECT_TRUE(ReadWholeFile(local.Path(staging)) == listed[i].bytes) << listed[i].name;
        nTotal += static_cast<LONG>(listed[i].bytes.size());
    }
    EXPECT_EQ(pState->m_nDownloaded, nTotal);
    delete pState;
}

INSTANTIATE_TEST_SUITE_P(RealServers, ServerSetUp, testing::ValuesIn(kSetUps),
                         [](const testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

}  // namespace
