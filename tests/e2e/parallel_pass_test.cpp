// The passes with several files in flight, as a person runs the updater: a
// signed release is fetched without probes, one request per file; a file
// that fails stops the others, and nothing is installed.
#include "tests/e2e/Installation.h"
#include "tests/e2e/TerminalOutput.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>

namespace {

const char kFailure[] = u8"升级失败，请检测网络后，重新升级...";

class ParallelPass : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ("", m_install.SanitizerReports()); }

    Installation m_install;
};

TEST_F(ParallelPass, SignedReleaseIsFetchedWithoutProbesOneRequestPerFile)
{
    const std::string big = PatternBytes(300000, 1);
    const std::string small = PatternBytes(3000, 2);
    m_install.Serve("Core.bin", big);
    m_install.Serve("a.txt", small);
    m_install.Serve("b.txt", "bee");
    m_install.Serve("c.txt", "");
    m_install.Serve("d.txt", "dee");
    m_install.SetReply(m_install.SignedReply({"Core.bin", "a.txt", "b.txt", "c.txt", "d.txt"}));
    m_install.UseUpdateProgram(UpdateSignedProgram());
    m_install.StartServer();
    m_install.StartReader("2.1.0");

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    ASSERT_TRUE(update->WaitForEnd()) << update->Output();
    ASSERT_EQ(0, update->ExitCode()) << update->Output();
    EXPECT_EQ(big, ReadBytes(m_install.InstallPath("Bin/Core")));
    EXPECT_EQ(small, ReadBytes(m_install.InstallPath("a.txt")));
    EXPECT_EQ("", ReadBytes(m_install.InstallPath("c.txt")));
    EXPECT_EQ("dee", ReadBytes(m_install.InstallPath("d.txt")));
    for (const char* name : {"Core.bin", "a.txt", "b.txt", "c.txt", "d.txt"})
        EXPECT_EQ(1, m_install.RequestCount(std::string("/down/") + name)) << name << "\n" << m_install.AccessLog();
    // The range is the signed total, as a probe would have found it.
    ProgressShown progress = ParseProgress(update->Output());
    ASSERT_TRUE(progress.bShown) << update->Output();
    EXPECT_EQ(static_cast<int>((big.size() + small.size() + 6) >> 10), progress.nUpper);
}

// A large file still on its way when another fails is stopped at its next
// block: the failure box comes long before its slow transfer would have ended,
// the run's record says why it ended, and nothing is installed.
TEST_F(ParallelPass, AFailedFileStopsTheOthersAndNothingIsInstalled)
{
    const std::string big = PatternBytes(4000000, 1);
    m_install.Serve("Big.dat", big);
    m_install.Serve("a.txt", "new a");
    m_install.SetReply("2.2.0|Big.dat,Gone.txt,a.txt,\r\n");
    WriteBytes(m_install.InstallPath("a.txt"), "old a");
    // 4 MB at 100 kB/s would take 40 s.
    m_install.StartServer("location = /down/Big.dat { limit_rate 100k; }");
    m_install.StartReader("2.1.0");

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    ASSERT_TRUE(WaitFor([&] { return update->Output().find(kFailure) != std::string::npos; }))
        << update->Output();
    std::string output = update->Output();
    EXPECT_TRUE(ShowsMessageBox(output, "Update", kFailure)) << output;
    EXPECT_EQ(output.find(kFailure), output.rfind(kFailure)) << output;
    EXPECT_EQ("old a", ReadBytes(m_install.InstallPath("a.txt")));
    EXPECT_FALSE(PathExists(m_install.InstallPath("Big.dat")));
    EXPECT_LT(ReadBytes(m_install.InstallPath("Big.dat.upt")).size(), big.size());
    std::string log = ReadBytes(m_install.InstallPath("Update.log"));
    EXPECT_NE(std::string::npos, log.find("Big.dat answered \"HTTP/1.1 200 OK\", failed: stopped, another file failed"))
        << log;
    EXPECT_NE(std::string::npos, log.find("Gone.txt answered \"HTTP/1.1 404 Not Found\", failed")) << log;

    update->Signal(SIGINT);
    ASSERT_TRUE(update->WaitForEnd()) << update->Output();
    EXPECT_EQ(1, update->ExitCode());
}

}  // namespace
