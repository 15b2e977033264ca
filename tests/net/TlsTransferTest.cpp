// The size probe and the download over https against nginx serving TLS with
// certificates from a CA made for the test, which the client trusts through
// SSL_CERT_FILE. Names are the servers' addresses, made out in the
// certificates as IP addresses.
#include "net/ConnectionPool.h"
#include "net/DownloadFile.h"
#include "net/HttpSocket.h"
#include "net/ProbeSize.h"
#include "platform/tls.h"
#include "platform/webpage.h"

#include "tests/net/NetTestFiles.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ProgressWindow.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <arpa/inet.h>

namespace {

const size_t kFileSize = 300000;

class Tls : public testing::Test {
protected:
    void SetUp() override
    {
        m_strAddress = TestAddress();
        std::string command = std::string(TOLVANE_SOURCE_DIR) + "/tests/support/make-test-pki " + m_pki.Path("") +
                              " " + m_strAddress + " " + TestAddress("other");
        ASSERT_EQ(0, system(command.c_str()));
        setenv("SSL_CERT_FILE", m_pki.Path("ca.pem").c_str(), 1);
        std::filesystem::create_directories(m_root.Path("down"));
        WriteWholeFile(m_root.Path("down/f.bin"), PatternBytes(kFileSize, 3));
        m_pState = new CTransferProgress;
        m_pState->m_hProgress = m_progress.Handle();
    }

    void TearDown() override
    {
        // As at the end of a run.
        RunConnectionPool().Empty();
        delete m_pState;
    }

    // nginx on the test's address, speaking TLS with the certificate on 443
    // and 8443, or plain HTTP there when the certificate is empty. Its port
    // 80 refuses every request, so only a request over 443 or 8443 succeeds.
    // The server offers whatever certificate it is given: the client alone
    // decides what is too weak.
    void StartServer(const std::string& certificate, const std::string& extra = "")
    {
        std::string listen = "if ($server_port = 80) { return 403; } ";
        for (const char* port : {":443", ":8443"}) {
            listen += "listen " + m_strAddress + port + (certificate.empty() ? "; " : " ssl; ");
        }
        std::string key = certificate.substr(0, certificate.rfind('.')) + ".key";
        if (!std::filesystem::exists(m_pki.Path(key)))
            key = "key.pem";
        if (!certificate.empty())
            listen += "ssl_certificate " + m_pki.Path(certificate) + "; ssl_certificate_key " + m_pki.Path(key) +
                      "; ssl_ciphers DEFAULT:@SECLEVEL=0; ";
        m_pServer = std::make_unique<NginxServer>(m_strAddress, m_root.Path(""), listen + extra);
    }

    std::string Https(const std::string& path) const { return "https://" + m_strAddress + path; }

    int Fetch(const std::string& url)
    {
        return DownloadFile(CString(url.c_str()), &m_pState->m_nDownloaded,
                            CString(m_folder.WindowsPath("file.upt").c_str()), m_pState);
    }

    std::string Local() const { return m_folder.Path("file.upt"); }

    TemporaryFolder m_pki;
    TemporaryFolder m_root;
    TemporaryFolder m_folder;
    ProgressWindow m_progress;
    CTransferProgress* m_pState = nullptr;
    std::string m_strAddress;
    std::unique_ptr<NginxServer> m_pServer;
};

TEST_F(Tls, ProbeAndDownloadGoOverVerifiedTlsToTheUrlsPort)
{
    StartServer("server.pem");
    for (const std::string& url : {Https("/down/f.bin"), "https://" + m_strAddress + ":8443/down/f.bin"}) {
        EXPECT_EQ(ProbeSize(CString(url.c_str())), static_cast<LONG>(kFileSize)) << url;
        EXPECT_EQ(Fetch(url), 0) << url << "\n" << m_pServer->ErrorLog();
        EXPECT_EQ(ReadWholeFile(Local()), PatternBytes(kFileSize, 3)) << url;
    }
    EXPECT_EQ(m_pState->m_nDownloaded, static_cast<LONG>(2 * kFileSize));
}

// Downloads over https keep their connection, and the TLS session with it:
// three files, one connection, and a connection of its own for the other
// port.
TEST_F(Tls, DownloadsShareOneConnectionWithItsTlsSessionPerPort)
{
    StartServer("server.pem");
    for (const std::string& url : {Https("/down/f.bin"), Https("/down/f.bin"), Https("/down/f.bin"),
                                   "https://" + m_strAddress + ":8443/down/f.bin"}) {
        ASSERT_EQ(Fetch(url), 0) << url << "\n" << m_pServer->ErrorLog();
        EXPECT_EQ(ReadWholeFile(Local()), PatternBytes(kFileSize, 3)) << url;
    }
    RunConnectionPool().Empty();
    std::vector<ServedRequest> served = m_pServer->ServedRequests();
    ASSERT_EQ(served.size(), 4u) << m_pServer->ConnectionLog();
    EXPECT_EQ(served[2].connection, served[0].connection) << m_pServer->ConnectionLog();
    EXPECT_EQ(served[2].connectionRequests, 3) << m_pServer->ConnectionLog();
    EXPECT_EQ(served[3].connectionRequests, 1) << m_pServer->ConnectionLog();
}

TEST_F(Tls, HttpRedirectionToHttpsIsFollowedOverTls)
{
    StartServer("server.pem");
    NginxServer plain(TestAddress("plain"), m_root.Path(""),
                      "location /down/ { return 301 https://" + m_strAddress + "$request_uri; }");
    EXPECT_EQ(ProbeSize(CString(plain.Url("/down/f.bin").c_str())), static_cast<LONG>(kFileSize));
    EXPECT_EQ(Fetch(plain.Url("/down/f.bin")), 0);
    EXPECT_EQ(ReadWholeFile(Local()), PatternBytes(kFileSize, 3));
}

// An https URL never leads to plain HTTP: the probe and the download fail
// without a byte asked of the plain server.
TEST_F(Tls, HttpsRedirectionToHttpIsRefused)
{
    ScriptedServer plain(TestAddress("plain"), ServerScript().Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"));
    StartServer("server.pem", "location /down/ { return 301 " + plain.Url("/down/f.bin") + "; }");
    EXPECT_EQ(ProbeSize(CString(Https("/down/f.bin").c_str())), 0);
    EXPECT_EQ(Fetch(Https("/down/f.bin")), -1);
    EXPECT_FALSE(std::filesystem::exists(Local()) && std::filesystem::file_size(Local()) > 0);
    EXPECT_EQ(plain.ConnectionCount(), 0u);
}

// The reader of the header peeks and takes exactly the header; over TLS a
// peek sees the bytes that the next receive takes.
TEST_F(Tls, PeekShowsTheBytesTheNextReceiveTakes)
{
    StartServer("server.pem");
    CHttpSocket http;
    RequestReplyHeader(http, Https("/down/f.bin").c_str());
    ASSERT_TRUE(http.m_bHeaderDone);
    ASSERT_NE(std::string(http.m_szReplyHeader).find("Content-Length: 300000\r\n"), std::string::npos);
    char peeked[64] = {};
    char taken[64] = {};
    ASSERT_EQ(http.Receive(peeked, sizeof peeked, MSG_PEEK), static_cast<int>(sizeof peeked));
    ASSERT_EQ(http.Receive(taken, sizeof taken, 0), static_cast<int>(sizeof taken));
    EXPECT_EQ(std::string(peeked, sizeof peeked), PatternBytes(kFileSize, 3).substr(0, sizeof peeked));
    EXPECT_EQ(std::string(taken, sizeof taken), std::string(peeked, sizeof peeked));
}

// The server falls silent in the middle of the body: the download ends after
// the receive time-out with what had arrived.
TEST_F(Tls, SilenceInTheBodyEndsTheDownloadAfterTheTimeOut)
{
    std::string upstream = TestAddress("upstream");
    ScriptedServer silent(upstream, ServerScript()
                                        .Send("HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n")
                                        .SendBody(10000)
                                        .SilenceUntilEnd());
    StartServer("server.pem",
                "location /silent { proxy_pass http://" + upstream + "; proxy_buffering off; proxy_read_timeout 60s; }");
    EXPECT_EQ(Fetch(Https("/silent")), -1);
    EXPECT_EQ(ReadWholeFile(Local()), PatternBytes(10000));
}

// The page fetch's body, kept whole.
class PageText : public WebPageSink {
public:
    bool Receive(const char* pBytes, size_t nBytes) override
    {
        m_strText.append(pBytes, nBytes);
        return true;
    }

    std::string m_strText;
};

TEST_F(Tls, PageFetchGoesOverVerifiedTlsToAnAddressHost)
{
    StartServer("server.pem");
    PageText page;
    ASSERT_TRUE(FetchWebPage("test", Https("/down/f.bin").c_str(), "", page)) << m_pServer->ErrorLog();
    EXPECT_EQ(page.m_strText, PatternBytes(kFileSize, 3));
}

// The TLS layer says which rule a certificate broke, and nothing when it
// broke none.
TEST_F(Tls, TheRefusalSaysWhichRuleTheCertificateBroke)
{
    const struct {
        const char* certificate;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"server.pem", nullptr},
        {"weak-key.pem", "a certificate's RSA key is shorter than 2048 bits"},
        {"sha1.pem", "a certificate below the root is signed with SHA-1 or MD5"},
        {"other-name.pem", "the certificate holds no IP entry for the address"},
        {"stranger.pem", "the certificate does not chain to a trusted root"},
        {"expired.pem", "a certificate of the chain has expired or is not valid yet"},
        {"", "the TLS handshake failed"},
    };
    for (const auto& c : cases) {
        StartServer(c.certificate);
        SOCKET sock = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(sock, INVALID_SOCKET);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(443);
        ASSERT_EQ(inet_pton(AF_INET, m_strAddress.c_str(), &address.sin_addr), 1);
        ASSERT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const char* pszRefusal = "not set";
        TlsStream* pStream = TlsOpen(sock, m_strAddress.c_str(), &pszRefusal);
        EXPECT_EQ(pStream != nullptr, c.refusal == nullptr) << c.certificate;
        EXPECT_STREQ(pszRefusal, c.refusal) << c.certificate;
        TlsClose(pStream);
        closesocket(sock);
        m_pServer.reset();
    }
}

struct RefusalCase {
    const char* name;
    const char* certificate;  // empty: plain HTTP on 443
    const char* extra;        // more lines of the server block
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class TlsRefusal : public Tls, public testing::WithParamInterface<RefusalCase> {};

TEST_P(TlsRefusal, NothingIsMeasuredOrDownloaded)
{
    StartServer(GetParam().certificate, GetParam().extra);
    EXPECT_EQ(ProbeSize(CString(Https("/down/f.bin").c_str())), 0);
    EXPECT_EQ(Fetch(Https("/down/f.bin")), -1);
    EXPECT_FALSE(FileExists(Local()));
    EXPECT_EQ(m_pState->m_nDownloaded, 0);
    PageText page;
    EXPECT_FALSE(FetchWebPage("test", Https("/down/f.bin").c_str(), "", page));
}

INSTANTIATE_TEST_SUITE_P(Tls, TlsRefusal,
                         testing::Values(RefusalCase{"AnotherCa", "stranger.pem", ""},
                                         RefusalCase{"WrongName", "other-name.pem", ""},
                                         RefusalCase{"Expired", "expired.pem", ""},
                                         RefusalCase{"RsaKeyOf1024Bits", "weak-key.pem", ""},
                                         RefusalCase{"SignedWithSha1", "sha1.pem", ""},
                                         RefusalCase{"Tls11AtMost", "server.pem", "ssl_protocols TLSv1 TLSv1.1;"},
                                         RefusalCase{"PlainHttpOn443", "", ""}),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
