// Update.log, the record of every run beside the updater: each kind of
// failure leaves the line that names its reason, the record keeps only the
// newest runs that fit its bound, and a record that cannot be written never
// fails an update that succeeds.
#include "tests/e2e/Installation.h"
#include "tests/e2e/TerminalOutput.h"
#include "tests/support/Command.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

const char kFailure[] = u8"升级失败，请检测网络后，重新升级...";

// What the person would otherwise have to guess.
enum class Fault { None, NoServer, UnsignedForSignedBuild, Expired, UntrustedCertificate, MissingFile, Proxy };

struct LogCase {
    const char* label;
    Fault fault;
    const char* reason;  // a part of the line that names it
};

void PrintTo(const LogCase& value, std::ostream* stream)
{
    *stream << value.label;
}

class RunLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_install.Serve("a.txt", "new a");
        m_install.Serve("Core.bin", std::string(3000, 'c'));
        WriteBytes(m_install.InstallPath("a.txt"), "old a");
    }

    void TearDown() override { EXPECT_EQ("", m_install.SanitizerReports()); }

    std::string Log() const { return ReadBytes(m_install.InstallPath("Update.log")); }

    // The reply the release tool would sign with the build tree's test key
    // for the two served files, made for 2.1.0, with the expiry given.
    std::string SignedReply(const std::string& expires)
    {
        return m_install.SignedReply({"a.txt", "Core.bin"}, expires);
    }

    // Runs the update to its end (after a failure, closes the box's dialog
    // as the person would); true when it installed.
    bool Run(const std::vector<std::string>& environment = {})
    {
        m_install.StartReader("2.1.0");
        std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"}, environment);
        EXPECT_TRUE(WaitFor([&] { return update->HasEnded() || update->Output().find(kFailure) != std::string::npos; }))
            << update->Output();
        m_strOutput = update->Output();
        if (update->HasEnded())
            return update->ExitCode() == 0;
        update->Signal(SIGINT);
        EXPECT_TRUE(update->WaitForEnd()) << update->Output();
        m_strOutput = update->Output();
        return false;
    }

    Installation m_install;
    std::string m_strOutput;
};

class RunLogReason : public RunLog, public ::testing::WithParamInterface<LogCase> {};

TEST_P(RunLogReason, TheRunsLinesEndInItsResultAndNameTheReason)
{
    const Fault fault = GetParam().fault;
    std::string list = fault == Fault::MissingFile ? "a.txt,Gone.bin,Core.bin," : "a.txt,Core.bin,";
    std::string pki = m_install.Root() + "/pki/";
    std::vector<std::string> environment;
    if (fault == Fault::UnsignedForSignedBuild || fault == Fault::Expired)
        m_install.UseUpdateProgram(UpdateSignedProgram());
    if (fault == Fault::Expired)
        m_install.SetReply(SignedReply("1000000000"));
    else
        m_install.SetReply("2.2.0|" + list + "\r\n");
    if (fault == Fault::UntrustedCertificate) {
        // The downloads are sent to https, where the server shows a
        // certificate of a CA that the updater does not trust.
        ASSERT_EQ(0, system((std::string(TOLVANE_SOURCE_DIR) + "/tests/support/make-test-pki " + pki + " " +
                             UpdateHostName()).c_str()));
        environment.push_back("SSL_CERT_FILE=" + pki + "ca.pem");
        m_install.StartServer("listen " + m_install.Address() + ":443 ssl;\nssl_certificate " + pki +
                              "stranger.pem;\nssl_certificate_key " + pki + "key.pem;\n" +
                              "location /down/a { return 301 https://" + UpdateHostName() + "$request_uri; }\n");
    } else if (fault == Fault::Proxy) {
        // A proxy that is not there, named with credentials.
        environment.push_back("http_proxy=http://tolvane:s3cret@" + m_install.Address() + ":9/");
        m_install.StartServer();
    } else if (fault != Fault::NoServer) {
        m_install.StartServer();
    }

    bool bInstalled = Run(environment);
    EXPECT_EQ(fault == Fault::None, bInstalled) << m_strOutput;
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find(GetParam().reason)) << log;
    EXPECT_EQ(std::string::npos, log.find("s3cret")) << log;
    if (fault == Fault::Proxy) {
        EXPECT_NE(std::string::npos, log.find(", proxy " + m_install.Address() + ":9\r\n")) << log;
    }

    // Every line has its time; the run starts with what was asked and ends
    // with its result, and the terminal showed the same lines.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(0u, log.find_first_of("0123456789"));
    EXPECT_NE(std::string::npos, log.find(" start version 2.1.0, build ")) << log;
    size_t lastLine = log.rfind('\n', log.size() - 2) + 1;
    EXPECT_EQ(lastLine + 20, log.find("result: ", lastLine)) << log;
    EXPECT_NE(std::string::npos, m_strOutput.find(log.substr(lastLine, log.size() - lastLine - 2))) << m_strOutput;
    size_t from = 0;
    while (from < log.size()) {
        size_t end = log.find("\r\n", from);
        ASSERT_NE(std::string::npos, end) << log;
        std::string line = log.substr(from, end - from);
        EXPECT_TRUE(line.size() > 20 && line[4] == '-' && line[10] == ' ' && line[13] == ':' && line[19] == ' ')
            << line;
        from = end + 2;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RunLogReason,
    ::testing::Values(
        LogCase{"Success", Fault::None, "result: installed version \"2.2.0\""},
        LogCase{"NoServer", Fault::NoServer, "check failed: no usable page from "},
        LogCase{"UnsignedForSignedBuild", Fault::UnsignedForSignedBuild,
                "refused: the manifest is not signed (2 parts, a signed one has 8)"},
        LogCase{"Expired", Fault::Expired, "refused: the release expired at 2001-09-09 01:46:40 UTC"},
        LogCase{"UntrustedCertificate", Fault::UntrustedCertificate,
                "failed: the certificate does not chain to a trusted root"},
        LogCase{"MissingFile", Fault::MissingFile, "/down/Gone.bin answered \"HTTP/1.1 404 Not Found\", failed"},
        LogCase{"ProxyWithCredentials", Fault::Proxy, "check failed: "}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return info.param.label; });

// A record over its bound keeps its newest whole runs and drops the oldest.
TEST_F(RunLog, ARecordOverItsBoundDropsItsOldestRuns)
{
    std::string old;
    std::string filler(90, 'x');
    for (int run = 0; run < 400; run++) {
        old += "2020-01-01 00:00:00 start old run " + std::to_string(run) + "\r\n";
        for (int line = 0; line < 6; line++)
            old += "2020-01-01 00:00:01 " + filler + "\r\n";
    }
    ASSERT_GT(old.size(), 256u * 1024);
    WriteBytes(m_install.InstallPath("Update.log"), old);
    m_install.SetReply("2.2.0|a.txt,Core.bin,\r\n");
    m_install.StartServer();

    EXPECT_TRUE(Run()) << m_strOutput;
    std::string log = Log();
    EXPECT_LE(log.size(), 256u * 1024);
    EXPECT_EQ(0u, log.find("2020-01-01 00:00:00 start old run ")) << log.substr(0, 200);
    EXPECT_EQ(std::string::npos, log.find("start old run 0\r\n"));
    EXPECT_NE(std::string::npos, log.find("start old run 399\r\n"));
    // The old part kept is the old record's own tail, byte for byte.
    size_t newRun = log.find(" start version 2.1.0");
    ASSERT_NE(std::string::npos, newRun);
    std::string kept = log.substr(0, newRun - 19);
    EXPECT_EQ(old.substr(old.size() - kept.size()), kept);
    EXPECT_NE(std::string::npos, log.find("result: installed", newRun));
}

// How a record may refuse to be written.
enum class Unwritable { ReadOnly, DiskFull, Folder };

std::string UnwritableName(Unwritable how)
{
    if (how == Unwritable::ReadOnly)
        return "ReadOnly";
    return how == Unwritable::DiskFull ? "DiskFull" : "Folder";
}

class RunLogUnwritable : public RunLog, public ::testing::WithParamInterface<Unwritable> {};

TEST_P(RunLogUnwritable, LeavesASuccessfulUpdateSuccessful)
{
    std::string path = m_install.InstallPath("Update.log");
    if (GetParam() == Unwritable::ReadOnly) {
        WriteBytes(path, "2020-01-01 00:00:00 start old\r\n");
        chmod(path.c_str(), 0444);
    } else if (GetParam() == Unwritable::DiskFull) {
        // Every write there fails as on a full disk.
        ASSERT_EQ(0, symlink("/dev/full", path.c_str()));
    } else {
        mkdir(path.c_str(), 0755);
    }
    m_install.SetReply("2.2.0|a.txt,Core.bin,\r\n");
    m_install.StartServer();

    EXPECT_TRUE(Run()) << m_strOutput;
    EXPECT_EQ("new a", ReadBytes(m_install.InstallPath("a.txt")));
    EXPECT_EQ(std::string(3000, 'c'), ReadBytes(m_install.InstallPath("Bin/Core")));
    EXPECT_TRUE(WaitFor([&] { return m_install.ReaderLogHas("start "); })) << m_install.ReaderLog();
    if (GetParam() == Unwritable::ReadOnly) {
        EXPECT_EQ("2020-01-01 00:00:00 start old\r\n", ReadBytes(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Records, RunLogUnwritable,
                         ::testing::Values(Unwritable::ReadOnly, Unwritable::DiskFull, Unwritable::Folder),
                         [](const ::testing::TestParamInfo<Unwritable>& info) { return UnwritableName(info.param); });

}  // namespace
