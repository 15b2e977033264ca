// The release tool and the updater give every name of one table the same
// verdict: a name the tool publishes is installed by the real Update program,
// and a name the tool refuses fails the update before anything is downloaded,
// with nothing changed and the reader started again.
#include "platform/posix/charset.h"
#include "tests/e2e/Installation.h"
#include "tests/e2e/TerminalOutput.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

const char kFailure[] = u8"升级失败，请检测网络后，重新升级...";

struct NameVerdict {
    bool ok;
    std::string path;    // in the tree, UTF-8
    std::string served;  // as the manifest lists it, UTF-8
};

void PrintTo(const NameVerdict& row, std::ostream* os)
{
    *os << (row.ok ? "ok " : "refused ") << row.path;
}

std::vector<NameVerdict> ReadVerdicts()
{
    std::vector<NameVerdict> rows;
    std::ifstream table(std::string(TOLVANE_SOURCE_DIR) + "/tests/support/name_verdicts.txt");
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t first = line.find('\t');
        size_t second = line.find('\t', first + 1);
        rows.push_back(NameVerdict{line.substr(0, first) == "ok", line.substr(first + 1, second - first - 1),
                                   line.substr(second + 1)});
    }
    return rows;
}

std::string CodePage936(const std::string& text)
{
    return TolvaneConvertText(text, "GBK", "UTF-8", TolvaneUnconvertible::KeepBytes, 1);
}

class NamesAgree : public ::testing::TestWithParam<NameVerdict> {
protected:
    void TearDown() override { EXPECT_EQ("", m_install.SanitizerReports()); }

    Installation m_install;
};

TEST_P(NamesAgree, TheToolPublishesWhatTheUpdaterInstallsAndRefusesWhatItFails)
{
    const NameVerdict& row = GetParam();
    const std::string served = CodePage936(row.served);

    // The tool, on a tree that holds the file beside a plain one.
    const std::string root = m_install.Root();
    WriteBytes(root + "/tree/readme.txt", "new readme");
    WriteBytes(root + "/tree/" + row.path, "the row's file");
    std::string command = std::string(TOLVANE_SOURCE_DIR) + "/tools/make-release 2.2.0 '" + root + "/tree' '" + root +
                          "/release' >'" + root + "/tool.out' 2>&1";
    int status = system(command.c_str());
    std::string toolOutput = ReadBytes(root + "/tool.out");
    ASSERT_TRUE(WIFEXITED(status)) << toolOutput;
    if (row.ok) {
        ASSERT_EQ(0, WEXITSTATUS(status)) << toolOutput;
        std::string manifest = "," + ReadBytes(root + "/release/manifests/full.txt").substr(6);
        EXPECT_NE(std::string::npos, manifest.find("," + served + ",")) << manifest;
    } else {
        EXPECT_NE(0, WEXITSTATUS(status));
        // It names the file, or the one that it collides with and this one.
        EXPECT_NE(std::string::npos, toolOutput.find(row.path)) << toolOutput;
    }

    // The updater, on a manifest that lists the served name after a plain one.
    m_install.Serve("readme.txt", "new readme");
    m_install.Serve(served, "the row's file");
    m_install.SetReply("2.2.0|readme.txt," + served + ",\r\n");
    WriteBytes(m_install.InstallPath("readme.txt"), "old readme");
    m_install.StartServer();
    m_install.StartReader("2.1.0");
    std::vector<std::string> before = ListTree(m_install.Dir());

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    if (row.ok) {
        ASSERT_TRUE(update->WaitForEnd()) << update->Output();
        EXPECT_EQ(0, update->ExitCode()) << update->Output();
        EXPECT_EQ("new readme", ReadBytes(m_install.InstallPath("readme.txt")));
        EXPECT_EQ("the row's file", ReadBytes(m_install.InstallPath(row.path)));
    } else {
        ASSERT_TRUE(WaitFor([&] { return update->Output().find(kFailure) != std::string::npos; }))
            << update->Output();
        EXPECT_TRUE(ShowsMessageBox(update->Output(), "Update", kFailure)) << update->Output();
        update->Signal(SIGINT);
        ASSERT_TRUE(update->WaitForEnd()) << update->Output();
        EXPECT_EQ(1, update->ExitCode()) << update->Output();
        // Only the check reached the server, and the installation is as it was.
        std::string log = m_install.AccessLog();
        EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
        EXPECT_EQ("old readme", ReadBytes(m_install.InstallPath("readme.txt")));
        EXPECT_TRUE(WaitFor([&] { return m_install.ReaderLogHas("start "); })) << m_install.ReaderLog();
        std::vector<std::string> after = ListTree(m_install.Dir());
        before.erase(std::remove(before.begin(), before.end(), "reader.log"), before.end());
        after.erase(std::remove(after.begin(), after.end(), "reader.log"), after.end());
        EXPECT_EQ(before, after);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NamesAgree, ::testing::ValuesIn(ReadVerdicts()),
                         [](const ::testing::TestParamInfo<NameVerdict>& info) {
                             std::string label = info.param.ok ? "ok_" : "refused_";
                             for (char c : info.param.path)
                                 label += isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return label + "_" + std::to_string(info.index);
                         });

}  // namespace
