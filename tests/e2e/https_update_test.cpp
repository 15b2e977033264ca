// Whole updates over TLS: nginx answers for the update server's name on 443
// with a certificate from a CA made for the test, which the updater trusts
// through SSL_CERT_FILE.
#include "tests/e2e/Installation.h"
#include "tests/e2e/TerminalOutput.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

const char kFailure[] = u8"升级失败，请检测网络后，重新升级...";

class HttpsUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string command = std::string(TOLVANE_SOURCE_DIR) + "/tests/support/make-test-pki " + Pki("") + " " +
                              UpdateHostName();
        ASSERT_EQ(0, system(command.c_str()));
        m_install.Serve("Quillo.exe", ReadBytes(ReaderProgram()) + "\nreader 2.2.0\n");
        m_install.Serve("Core.bin", std::string(40000, 'c'));
        m_install.Serve("readme.txt", "Tolvane 2.2.0\r\n");
        m_install.SetReply("2.2.0|Quillo.exe,Core.bin,readme.txt,\r\n");
        WriteBytes(m_install.InstallPath("readme.txt"), "old readme");
    }

    void TearDown() override { EXPECT_EQ("", m_install.SanitizerReports()); }

    std::string Pki(const std::string& name) const { return m_install.Root() + "/pki/" + name; }

    // TLS on 443 with the certificate, or plain HTTP there when it is empty.
    std::string ListenOn443(const std::string& certificate) const
    {
        if (certificate.empty())
            return "listen " + m_install.Address() + ":443;\n";
        return "listen " + m_install.Address() + ":443 ssl;\nssl_certificate " + Pki(certificate) +
               ";\nssl_certificate_key " + Pki("key.pem") + ";\n";
    }

    // Every file request on port 80 is sent to the same path over https.
    std::string RedirectDownloadsToHttps() const
    {
        return "location /down/ { if ($scheme = http) { return 301 https://" + UpdateHostName() +
               "$request_uri; } }\n";
    }

    std::unique_ptr<ChildProcess> StartUpdate()
    {
        m_install.StartReader("2.1.0");
        return m_install.StartUpdate({"2.1.0"}, {"SSL_CERT_FILE=" + Pki("ca.pem")});
    }

    void ExpectInstalled(ChildProcess& update)
    {
        ASSERT_TRUE(update.WaitForEnd()) << update.Output();
        EXPECT_EQ(0, update.ExitCode()) << update.Output() << m_install.AccessLog();
        EXPECT_EQ(std::string(40000, 'c'), ReadBytes(m_install.InstallPath("Bin/Core")));
        EXPECT_EQ("Tolvane 2.2.0\r\n", ReadBytes(m_install.InstallPath("readme.txt")));
        EXPECT_TRUE(WaitFor([&] { return m_install.ReaderLogHas("start "); })) << m_install.ReaderLog();
    }

    Installation m_install;
};

TEST_F(HttpsUpdate, UpdaterBuiltForHttpsChecksAndDownloadsOverTls)
{
    m_install.UseUpdateProgram(UpdateHttpsProgram());
    // Plain HTTP is refused outright, so only requests over TLS succeed.
    m_install.StartServer(ListenOn443("server.pem") + "if ($scheme = http) { return 403; }\n");
    std::unique_ptr<ChildProcess> update = StartUpdate();
    ExpectInstalled(*update);
    EXPECT_EQ(1, m_install.RequestCount("/down/update.asp?ver=2.1.0")) << m_install.AccessLog();
    EXPECT_EQ(RequestsForFile(40000), m_install.RequestCount("/down/Core.bin")) << m_install.AccessLog();
}

TEST_F(HttpsUpdate, HttpRedirectionOfTheDownloadsToHttpsIsFollowed)
{
    m_install.StartServer(ListenOn443("server.pem") + RedirectDownloadsToHttps());
    std::unique_ptr<ChildProcess> update = StartUpdate();
    ExpectInstalled(*update);
    // Each request for the file is redirected once.
    EXPECT_EQ(2 * RequestsForFile(40000), m_install.RequestCount("/down/Core.bin")) << m_install.AccessLog();
}

struct Refusal {
    const char* label;
    const char* certificate;  // empty: plain HTTP on 443
};

void PrintTo(const Refusal& value, std::ostream* stream)
{
    *stream << value.label;
}

class HttpsRefusal : public HttpsUpdate, public ::testing::WithParamInterface<Refusal> {};

TEST_P(HttpsRefusal, UnverifiedServerGetsNoRequestAndNothingIsInstalled)
{
    m_install.StartServer(ListenOn443(GetParam().certificate) + RedirectDownloadsToHttps());
    std::unique_ptr<ChildProcess> update = StartUpdate();
    ASSERT_TRUE(WaitFor([&] { return update->Output().find(kFailure) != std::string::npos; })) << update->Output();
    EXPECT_TRUE(ShowsMessageBox(update->Output(), "Update", kFailure)) << update->Output();
    EXPECT_EQ("old readme", ReadBytes(m_install.InstallPath("readme.txt")));
    EXPECT_FALSE(PathExists(m_install.InstallPath("Bin/Core")));
    EXPECT_FALSE(PathExists(m_install.InstallPath("Quillo.exe.upt")));
    EXPECT_FALSE(update->HasEnded()) << update->Output();
    update->Signal(SIGINT);
    EXPECT_TRUE(update->WaitForEnd()) << update->Output();
    // The reader asked to quit comes back once the updater ends.
    EXPECT_TRUE(WaitFor([&] { return m_install.ReaderLogHas("start "); })) << m_install.ReaderLog();
}

INSTANTIATE_TEST_SUITE_P(Downloads, HttpsRefusal,
                         ::testing::Values(Refusal{"AnotherCa", "stranger.pem"},
                                           Refusal{"WrongName", "other-name.pem"},
                                           Refusal{"Expired", "expired.pem"},
                                           Refusal{"PlainHttpOn443", ""}),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.label; });

// The check over the system's internet session demands the same proof.
TEST_F(HttpsUpdate, CheckFromAServerOfAnotherCaIsRefused)
{
    m_install.UseUpdateProgram(UpdateHttpsProgram());
    m_install.StartServer(ListenOn443("stranger.pem"));
    std::unique_ptr<ChildProcess> update = StartUpdate();
    ASSERT_TRUE(WaitFor([&] { return update->Output().find(kFailure) != std::string::npos; })) << update->Output();
    EXPECT_EQ("old readme", ReadBytes(m_install.InstallPath("readme.txt")));
    EXPECT_FALSE(m_install.ReaderLogHas("quit 2.1.0")) << m_install.ReaderLog();
    EXPECT_EQ(0, m_install.RequestCount("/down/")) << m_install.AccessLog();
    update->Signal(SIGINT);
    EXPECT_TRUE(update->WaitForEnd()) << update->Output();
}

}  // namespace
