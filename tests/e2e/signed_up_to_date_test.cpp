// The up-to-date answer to a build that checks releases: it is believed only
// when the build tree's test key signed it for the version that asked, from a
// release not older than the one recorded, and not expired. Any other "done"
// is a failed check that changes nothing. A build without a key reads the
// signed answer as up to date, as it reads the plain one.
#include "tests/e2e/Installation.h"
#include "tests/e2e/TerminalOutput.h"
#include "tests/support/Command.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kUpToDate[] = u8"已经是最新版本了!";
const char kFailure[] = u8"升级失败，请检测网络后，重新升级...";

enum class Signer { None, BuildKey, Stranger };

struct DoneCase {
    const char* label;
    bool bSignedBuild;
    Signer signer;
    const char* tail;    // number|for|expires| after "done|"; the signature follows
    const char* record;  // Update.release before the run, or nullptr for none
    const char* reason;  // the refusal's line in Update.log, or nullptr when it is up to date
};

void PrintTo(const DoneCase& value, std::ostream* stream)
{
    *stream << value.label;
}

class SignedUpToDate : public ::testing::TestWithParam<DoneCase> {
protected:
    void TearDown() override { EXPECT_EQ("", m_install.SanitizerReports()); }

    // "done|" and the tail, signed as the release tool signs.
    std::string Reply(Signer signer, const std::string& tail)
    {
        if (signer == Signer::None)
            return "done\r\n";
        std::string key = std::string(TOLVANE_BINARY_DIR) + "/test-release-key.pem";
        if (signer == Signer::Stranger) {
            key = m_install.Root() + "/stranger.pem";
            CommandOutput("openssl ecparam -name prime256v1 -genkey -noout -out '" + key + "'");
        }
        std::string message = "done|" + tail;
        WriteBytes(m_install.Root() + "/signed-message", message);
        return message +
               CommandOutput("openssl dgst -sha256 -sign '" + key + "' '" + m_install.Root() +
                             "/signed-message' | od -An -vtx1 | tr -d ' \\n'") +
               "\r\n";
    }

    // Every installed file with its bytes; the reader's own log left out.
    std::string Snapshot() const
    {
        std::string snapshot;
        for (const std::string& name : ListTree(m_install.Dir())) {
            if (name != "reader.log" && name.back() != '/')
                snapshot += name + "\n" + ReadBytes(m_install.InstallPath(name)) + "\n";
        }
        return snapshot;
    }

    Installation m_install;
};

TEST_P(SignedUpToDate, IsBelievedOnlyWhenSignedForThisInstallationNow)
{
    const DoneCase& c = GetParam();
    if (c.bSignedBuild)
        m_install.UseUpdateProgram(UpdateSignedProgram());
    if (c.record != nullptr)
        WriteBytes(m_install.InstallPath("Update.release"), std::string(c.record) + "\r\n");
    m_install.SetReply(Reply(c.signer, c.tail));
    m_install.StartServer();
    m_install.StartReader("2.1.0");
    std::string before = Snapshot();

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    std::string log;
    if (c.reason == nullptr) {
        ASSERT_TRUE(update->WaitForEnd()) << update->Output();
        EXPECT_EQ(0, update->ExitCode()) << update->Output();
        EXPECT_TRUE(ShowsMessageBox(update->Output(), "Tolvane Update", kUpToDate)) << update->Output();
    } else {
        ASSERT_TRUE(WaitFor([&] { return update->Output().find(kFailure) != std::string::npos; }))
            << update->Output();
        EXPECT_TRUE(ShowsMessageBox(update->Output(), "Update", kFailure)) << update->Output();
        EXPECT_EQ(std::string::npos, update->Output().find(kUpToDate)) << update->Output();
        // The failure box stays until the person closes the dialog.
        EXPECT_FALSE(update->HasEnded()) << update->Output();
        update->Signal(SIGINT);
        ASSERT_TRUE(update->WaitForEnd()) << update->Output();
        EXPECT_EQ(1, update->ExitCode()) << update->Output();
        log = ReadBytes(m_install.InstallPath("Update.log"));
        EXPECT_NE(std::string::npos, log.find(std::string("refused: ") + c.reason + "\r\n")) << log;
        EXPECT_NE(std::string::npos, log.find("result: failed, the up-to-date answer was refused\r\n")) << log;
    }
    EXPECT_EQ(before, Snapshot());
    // Given the reader's loop a moment to act on a quit it should not get.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(m_install.ReaderLogHas("quit 2.1.0")) << m_install.ReaderLog();
    EXPECT_FALSE(m_install.ReaderLogHas("start ")) << m_install.ReaderLog();
    EXPECT_EQ(1, m_install.RequestCount("/down/update.asp?ver=2.1.0")) << m_install.AccessLog();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignedUpToDate,
    ::testing::Values(
        DoneCase{"SignedForThisVersion", true, Signer::BuildKey, "4|2.1.0|4102444800|", "4", nullptr},
        DoneCase{"SignedNewerThanTheRecord", true, Signer::BuildKey, "9|2.1.0||", "4", nullptr},
        DoneCase{"SignedWithoutARecord", true, Signer::BuildKey, "1|2.1.0||", nullptr, nullptr},
        DoneCase{"Plain", true, Signer::None, "", "4", "the up-to-date answer is not signed"},
        DoneCase{"SignedByAnotherKey", true, Signer::Stranger, "4|2.1.0||", "4",
                 "the up-to-date answer's signature does not match the release key"},
        DoneCase{"ForAnotherVersion", true, Signer::BuildKey, "4|2.2.0||", "4",
                 "the release is for version \"2.2.0\", not 2.1.0"},
        DoneCase{"ForAnyVersion", true, Signer::BuildKey, "4|*||", "4",
                 "the signed up-to-date answer's number, version or expiry are malformed"},
        DoneCase{"FromAnOlderRelease", true, Signer::BuildKey, "3|2.1.0||", "4",
                 "release 3 is older than release 4, installed last"},
        DoneCase{"Expired", true, Signer::BuildKey, "4|2.1.0|1000000000|", "4",
                 "the release expired at 2001-09-09 01:46:40 UTC"},
        DoneCase{"SignedToABuildWithoutAKey", false, Signer::BuildKey, "4|2.1.0||", nullptr, nullptr},
        DoneCase{"PlainToABuildWithoutAKey", false, Signer::None, "", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<DoneCase>& info) { return std::string(info.param.label); });

}  // namespace
