// An installation cut short must never cost the person a file: Update is
// killed just before each file-system change of a ten-file update in turn,
// and after every kill each target holds either its whole old content or its
// whole new content.
#include "tests/e2e/Installation.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Target {
    std::string listed;  // the name in the manifest
    std::string installed;  // where it ends up, relative to the installation
};

const std::vector<Target> kTargets = {
    {"Core.bin", "Bin/Core"},         {"Fonts.bin", "Bin/Fonts"},     {"Skin.plus.txt", "Plus/Skin"},
    {"Dict.plus.txt", "Plus/Dict"},   {"Config.ini.txt", "Config.ini"}, {"readme.txt", "readme.txt"},
    {"license.txt", "license.txt"},   {"Help.chm", "Help.chm"},       {"Viewer.dat", "Viewer.dat"},
    {"Data.pak", "Data.pak"},
};

std::string OldContent(size_t i)
{
    return "old " + kTargets[i].listed + "\n" + PatternBytes(2000 + 300 * i, static_cast<unsigned>(i));
}

std::string NewContent(size_t i)
{
    return "new " + kTargets[i].listed + "\n" + PatternBytes(9000 + 700 * i, static_cast<unsigned>(100 + i));
}

// One installation with the old versions of all targets.
void PrepareOldInstallation(Installation& install)
{
    for (size_t i = 0; i < kTargets.size(); i++)
        WriteBytes(install.InstallPath(kTargets[i].installed), OldContent(i));
}

TEST(CrashSafety, KilledInstallationLeavesEveryTargetWholeOldOrWholeNew)
{
    std::string list;
    std::unique_ptr<Installation> server = std::make_unique<Installation>();
    for (size_t i = 0; i < kTargets.size(); i++) {
        server->Serve(kTargets[i].listed, NewContent(i));
        list += kTargets[i].listed + ",";
    }
    server->SetReply("2.2.0|" + list + "\r\n");
    server->StartServer();

    int killPoints = 0;
    int runsLosingFiles = 0;
    bool completed = false;
    // Far more than the operations of ten files; a run that is never killed
    // ends the loop.
    for (int nth = 1; nth <= 100 && !completed; nth++) {
        // Same test, same address: the first installation's server answers.
        Installation install;
        PrepareOldInstallation(install);
        std::unique_ptr<ChildProcess> update =
            install.StartUpdate({"2.1.0"}, {"TOLVANE_TEST_KILL_AT_FILE_OP=" + std::to_string(nth)});
        ASSERT_TRUE(update->WaitForEnd()) << "kill point " << nth << "\n" << update->Output();
        if (update->TermSignal() == SIGKILL) {
            killPoints++;
        } else {
            ASSERT_EQ(0, update->ExitCode()) << "kill point " << nth << "\n" << update->Output();
            completed = true;
        }
        bool lost = false;
        for (size_t i = 0; i < kTargets.size(); i++) {
            std::string path = install.InstallPath(kTargets[i].installed);
            std::string content = ReadBytes(path);
            bool whole = PathExists(path) && (content == OldContent(i) || content == NewContent(i));
            EXPECT_TRUE(whole) << "kill point " << nth << ": " << kTargets[i].installed << " holds "
                               << content.size() << " bytes";
            if (completed) {
                EXPECT_EQ(NewContent(i), content) << kTargets[i].installed;
            }
            lost = lost || !whole;
        }
        if (lost)
            runsLosingFiles++;
        EXPECT_EQ("", install.SanitizerReports()) << "kill point " << nth;
    }
    EXPECT_TRUE(completed);
    EXPECT_GE(killPoints, static_cast<int>(kTargets.size()));
    std::cout << "kill points tried: " << killPoints << ", runs that lost a file: " << runsLosingFiles << std::endl;
    RecordProperty("KillPoints", killPoints);
    RecordProperty("RunsLosingFiles", runsLosingFiles);
}

}  // namespace
