// An exception that escapes the worker takes the route of any other failure:
// Update raises std::bad_alloc, as memory running out would, just before
// each file-system step of a small update in turn (downloads, flushes,
// journal, backups, replacements, clean-up), and after every one of them the
// failure box is shown, the dialog stays open until it is closed with exit
// code 1, the reader comes back and the folder is one whole version. A fresh
// start then leaves nothing of the run behind but the staging files.
#include "tests/e2e/Installation.h"
#include "tests/e2e/TerminalOutput.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kFailure[] = u8"升级失败，请检测网络后，重新升级...";

struct Target {
    std::string listed;  // the name in the manifest
    std::string installed;  // where it ends up, relative to the installation
    std::string oldBytes;  // empty: the old installation lacks it
    std::string newBytes;
};

// Replaced files at the top and in Bin\, one in a Plus\ that must be made,
// and the configuration, which goes last.
const std::vector<Target> kTargets = {
    {"a.txt", "a.txt", "old a", "new a"},
    {"Core.bin", "Bin/Core", "old core", "new core"},
    {"Skin.plus.txt", "Plus/Skin", "", "new skin"},
    {"Config.ini.txt", "Config.ini", "[Info]\r\nVer=2.1.0\r\n", "[Info]\r\nVer=2.2.0\r\n"},
};

// Start-up clears a journal cut short before it starts the worker; an
// exception there comes before anything is asked of the reader or the folder.
const int kStartUpSteps = 1;
// Far more than the steps of four files; the run that never throws ends each
// shard's loop.
const int kMaxThrowPoint = 300;
const int kShards = 4;

// What the new installation holds, the folder it makes included.
std::vector<std::string> InstalledNames()
{
    std::vector<std::string> names = {"Plus/"};
    for (const Target& target : kTargets)
        names.push_back(target.installed);
    return names;
}

class WorkerException : public ::testing::TestWithParam<int> {};

TEST_P(WorkerException, EndsInTheFailureRouteWithTheFolderWhole)
{
    const int shard = GetParam();
    std::unique_ptr<Installation> server = std::make_unique<Installation>();
    std::string list;
    for (const Target& target : kTargets) {
        server->Serve(target.listed, target.newBytes);
        list += target.listed + ",";
    }
    server->SetReply("2.2.0|" + list + "\r\n");
    server->StartServer("if ($arg_ver = recover) { return 200 \"done\"; }");

    int completedAt = 0;
    int throwPoints = 0;
    for (int nth = kStartUpSteps + 1 + shard; nth <= kMaxThrowPoint && completedAt == 0; nth += kShards) {
        Installation install;
        for (const Target& target : kTargets) {
            if (!target.oldBytes.empty())
                WriteBytes(install.InstallPath(target.installed), target.oldBytes);
        }
        std::vector<std::string> before = ListTree(install.Dir());
        install.StartReader("2.1.0");

        std::unique_ptr<ChildProcess> update =
            install.StartUpdate({"2.1.0"}, {"TOLVANE_TEST_THROW_AT_FILE_OP=" + std::to_string(nth)});
        ASSERT_TRUE(WaitFor([&] { return update->HasEnded() || update->Output().find(kFailure) != std::string::npos; }))
            << "throw point " << nth << "\n" << update->Output();
        if (update->HasEnded()) {
            ASSERT_EQ(0, update->ExitCode()) << "throw point " << nth << "\n" << update->Output();
            completedAt = nth;
        } else {
            throwPoints++;
            EXPECT_TRUE(ShowsMessageBox(update->Output(), "Update", kFailure)) << "throw point " << nth;
            update->Signal(SIGINT);
            ASSERT_TRUE(update->WaitForEnd()) << "throw point " << nth << "\n" << update->Output();
            EXPECT_EQ(1, update->ExitCode()) << "throw point " << nth << ", signal " << update->TermSignal() << "\n"
                                             << update->Output();
            EXPECT_TRUE(WaitFor([&] { return install.ReaderLogHas("start "); }))
                << "throw point " << nth << "\n" << install.ReaderLog();
        }

        // Whole old or whole new, file by file.
        int nOld = 0;
        int nNew = 0;
        for (const Target& target : kTargets) {
            std::string path = install.InstallPath(target.installed);
            bool exists = PathExists(path);
            if (exists && ReadBytes(path) == target.newBytes)
                nNew++;
            else if (target.oldBytes.empty() ? !exists : exists && ReadBytes(path) == target.oldBytes)
                nOld++;
            else
                ADD_FAILURE() << "throw point " << nth << ": " << target.installed << " is neither version";
        }
        EXPECT_TRUE(nOld == 0 || nNew == 0) << "throw point " << nth << ": " << nOld << " old, " << nNew << " new";

        // A fresh start finishes whatever the run left, and then nothing of
        // it remains but staging files, and those only while the folder is
        // old.
        std::unique_ptr<ChildProcess> next = install.StartUpdate({"recover"});
        ASSERT_TRUE(next->WaitForEnd()) << "throw point " << nth << "\n" << next->Output();
        ASSERT_EQ(0, next->ExitCode()) << "throw point " << nth << "\n" << next->Output();
        for (const std::string& name : LeftBehind(install.Dir(), before, InstalledNames(), nNew > 0))
            ADD_FAILURE() << "throw point " << nth << ": left behind " << name;
        EXPECT_EQ("", install.SanitizerReports()) << "throw point " << nth;
    }
    ASSERT_NE(0, completedAt) << "no run completed";
    EXPECT_GE(completedAt - 1, 30) << "file-system steps of the run";
    std::cout << "shard " << shard << ": " << throwPoints << " throw points of " << completedAt - 1 << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Shards, WorkerException, ::testing::Range(0, kShards));

}  // namespace
