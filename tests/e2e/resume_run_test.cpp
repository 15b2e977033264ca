// Whole runs of the real Update program whose downloads are cut: nginx serves
// the release behind a relay of the tests' own that cuts or stalls a
// connection after a set number of bytes, and the update host's name
// resolves to the relay. The waits between resumes last a millisecond here.
#include "net/Resume.h"
#include "tests/e2e/Installation.h"
#include "tests/e2e/TerminalOutput.h"
#include "tests/support/Command.h"
#include "tests/support/CuttingRelay.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const long long kMiB = 1024 * 1024;
const char kShortWaits[] = "TOLVANE_TEST_LONG_SLEEP_MS=1";

bool HasResumeRecord(const std::string& folder)
{
    for (const std::string& name : ListTree(folder)) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".upr") == 0)
            return true;
    }
    return false;
}

// The bytes a resume record vouches for: the point behind its 8-byte tag.
long long RecordedGoodBytes(const std::string& path)
{
    std::string record = ReadBytes(path);
    CResumePoint point;
    if (record.size() != 8 + sizeof point)
        return 0;
    memcpy(&point, record.data() + 8, sizeof point);
    return point.m_dwGood;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
        count++;
    return count;
}

class ResumeRun : public ::testing::Test {
protected:
    // Serves Big.dat as the whole release; the relay's connections run in
    // the order check, probe, download.
    void Serve(const std::string& bytes, const std::string& reply = "2.2.0|Big.dat,\r\n")
    {
        m_install.Serve("Big.dat", bytes);
        m_install.SetReply(reply);
        m_install.StartServer("", " sndbuf=64k");
    }

    void Relay(std::vector<long long> limits, bool stall = false)
    {
        m_pRelay = std::make_unique<CuttingRelay>(TestAddress("relay"), m_install.Address(), std::move(limits), stall);
        m_install.ResolveUpdateHostTo(TestAddress("relay"));
    }

    std::unique_ptr<ChildProcess> Run(int code)
    {
        std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"}, {kShortWaits}, "Update", true, true);
        EXPECT_TRUE(update->WaitForEnd(60000)) << update->Output();
        EXPECT_EQ(code, update->ExitCode()) << update->Output();
        return update;
    }

    void TearDown() override { EXPECT_EQ("", m_install.SanitizerReports()); }

    Installation m_install;
    std::unique_ptr<CuttingRelay> m_pRelay;
};

TEST_F(ResumeRun, FileCutEveryTenMebibytesIsInstalledInOneRun)
{
    const std::string big = PatternBytes(64 * kMiB, 5);
    Serve(big);
    Relay({10 * kMiB});
    std::unique_ptr<ChildProcess> update = Run(0);
    EXPECT_TRUE(ReadBytes(m_install.InstallPath("Big.dat")) == big);
    EXPECT_FALSE(HasResumeRecord(m_install.Dir()));
    // The check, the probe and seven pieces of the file.
    long long sent = m_install.Server().BytesSent(9);
    EXPECT_LE(sent, static_cast<long long>(big.size()) * 11 / 10) << m_install.Server().SentLog();
    EXPECT_EQ(Count(m_install.Server().SentLog(), "\n206 "), 6u) << m_install.Server().SentLog();
    EXPECT_EQ(static_cast<int>(big.size() >> 10), ParseProgress(update->Output()).nUpper);
}

TEST_F(ResumeRun, RunKilledDuringTheDownloadLeavesTheRestToTheNext)
{
    const std::string big = PatternBytes(8 * kMiB, 6);
    Serve(big);
    Relay({CuttingRelay::kNever, CuttingRelay::kNever, 5 * kMiB}, true);
    std::unique_ptr<ChildProcess> first = m_install.StartUpdate({"2.1.0"}, {kShortWaits}, "Update", true, true);
    // The download stalls at 5 MiB; the record then vouches for 4 of them.
    ASSERT_TRUE(WaitFor([&] { return HasResumeRecord(m_install.Dir()) && m_pRelay->Connections() == 3; }))
        << first->Output();
    ASSERT_TRUE(WaitFor([&] { return RecordedGoodBytes(m_install.Dir() + "Big.dat.upt.upr") >= 4 * kMiB; }))
        << ReadBytes(m_install.Dir() + "Big.dat.upt.upr");
    first->Signal(SIGKILL);
    ASSERT_TRUE(first->WaitForEnd());
    m_pRelay->SetLimits({CuttingRelay::kNever});
    m_pRelay.reset();
    Relay({CuttingRelay::kNever});

    // nginx logs the killed run's download once it notices the close: its
    // three requests are waited for, so that none is taken for the second's.
    long long before = m_install.Server().BytesSent(3);
    std::string logBefore = m_install.Server().SentLog();
    std::unique_ptr<ChildProcess> second = Run(0);
    EXPECT_TRUE(ReadBytes(m_install.InstallPath("Big.dat")) == big);
    EXPECT_FALSE(HasResumeRecord(m_install.Dir()));
    // The second run asks for the check and the rest only: its record names
    // the file's length, so it needs no probe.
    std::string log = m_install.Server().SentLog().substr(logBefore.size());
    EXPECT_EQ(Count(log, "\n"), 2u) << log;
    EXPECT_EQ(Count(log, "206 "), 1u) << log;
    EXPECT_LT(m_install.Server().BytesSent(Count(logBefore, "\n") + 2) - before, 4 * kMiB + 64 * 1024) << log;
    EXPECT_EQ(static_cast<int>(big.size() >> 10), ParseProgress(second->Output()).nUpper);
}

// A staged part that no longer matches the file (here altered on disk, as a
// server that changed the file but not its ETag would leave it) fails the
// signed digest once joined; the file is then fetched whole and installed.
TEST_F(ResumeRun, SignedFileThatFailsItsDigestAfterAResumeIsFetchedWholeOnce)
{
    m_install.UseUpdateProgram(UpdateSignedProgram());
    const std::string big = PatternBytes(3 * kMiB, 7);
    m_install.Serve("Big.dat", big);
    std::string digest = CommandOutput("sha256sum '" + m_install.Root() + "/www/down/Big.dat'").substr(0, 64);
    Serve(big, SignWithTestKey("2.2.0|Big.dat,|" + digest + ",|" + std::to_string(big.size()) + ",|4|2.1.0||",
                               m_install.Root() + "/signed-message"));
    // The signed size needs no probe: the check, then the download, cut at
    // 2 MiB, and its resume finds nobody.
    Relay({CuttingRelay::kNever, 2 * kMiB, 0});
    Run(1);
    ASSERT_TRUE(HasResumeRecord(m_install.Dir()));
    std::string staged = ReadBytes(m_install.Dir() + "Big.dat.upt");
    staged[1000] ^= 0x55;
    WriteBytes(m_install.Dir() + "Big.dat.upt", staged);

    m_pRelay->SetLimits({CuttingRelay::kNever});
    std::string logBefore = m_install.Server().SentLog();
    std::unique_ptr<ChildProcess> second = Run(0);
    EXPECT_TRUE(ReadBytes(m_install.InstallPath("Big.dat")) == big);
    EXPECT_FALSE(HasResumeRecord(m_install.Dir()));
    std::string log = m_install.Server().SentLog().substr(logBefore.size());
    // The check, the rest, then the whole file once.
    EXPECT_EQ(Count(log, "206 "), 1u) << log;
    EXPECT_EQ(Count(log, "200 "), 2u) << log;
    EXPECT_NE(second->Output().find("fetched whole again"), std::string::npos) << second->Output();
}

}  // namespace
