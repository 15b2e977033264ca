// An installation cut short must never leave a mixed installation behind:
// Update is killed just before each file-system step of a twenty-file update
// in turn (downloads, flushes, journal, backups, replacements, clean-up), and
// after every kill a fresh start of Update brings the folder back to one
// whole version before it does anything else. The same runs again with the
// updater that checks releases, installing a signed release over an earlier
// one: its record of the release installed last, written as the last step,
// must then name the version the folder holds.
#include "tests/e2e/Installation.h"
#include "tests/support/Command.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Target {
    std::string listed;  // the name in the manifest
    std::string installed;  // where it ends up, relative to the installation
    bool bOld;  // the old installation has it
};

// The reader, its configuration, files in Bin\ and in a Plus\ that the old
// installation lacks, and new files beside old ones.
const std::vector<Target> kTargets = {
    {"Quillo.exe", "Quillo.exe", true},         {"Config.ini.txt", "Config.ini", true},
    {"Core.bin", "Bin/Core", true},             {"Fonts.bin", "Bin/Fonts", true},
    {"Render.bin", "Bin/Render", true},         {"Codec.bin", "Bin/Codec", false},
    {"Skin.plus.txt", "Plus/Skin", false},      {"Dict.plus.txt", "Plus/Dict", false},
    {"readme.txt", "readme.txt", true},         {"license.txt", "license.txt", true},
    {"Help.chm", "Help.chm", true},             {"Viewer.dat", "Viewer.dat", true},      
    {"Data.pak", "Data.pak", true},             {"Fonts.dat", "Fonts.dat", true},
    {"Pages.idx", "Pages.idx", false},          {"Notes.db", "Notes.db", true},
    {"Themes.dat", "Themes.dat", true},         {"Words.dic", "Words.dic", false},
    {"Layout.xml", "Layout.xml", true},         {"Changes.txt", "Changes.txt", false},
};

// Far more than the steps of twenty files; the run that is never killed
// ends each shard's loop.
const int kMaxKillPoint = 1200;
const int kShards = 40;

// The records of the release the old installation came from and of the one
// the signed run installs.
const char kOldRecord[] = "3\r\n";
const char kNewRecord[] = "4\r\n";

std::string OldContent(size_t i)
{
    if (kTargets[i].installed == "Config.ini")
        return "[Info]\r\nVer=2.1.0\r\n";
    return "old " + kTargets[i].listed + "\n" + PatternBytes(2000 + 300 * i, static_cast<unsigned>(i));
}

std::string NewContent(size_t i)
{
    if (kTargets[i].installed == "Config.ini")
        return "[Info]\r\nVer=2.2.0\r\n";
    return "new " + kTargets[i].listed + "\n" + PatternBytes(9000 + 700 * i, static_cast<unsigned>(100 + i));
}

// What the new installation holds, the folder it makes included.
std::vector<std::string> InstalledNames()
{
    std::vector<std::string> names = {"Plus/"};
    for (const Target& target : kTargets)
        names.push_back(target.installed);
    return names;
}

// The check's reply for 2.1.0 as the release tool signs it with the build
// tree's test key: every served file's digest and size, release 4, made for
// 2.1.0, no expiry.
std::string SignedReply(const std::string& served, const std::string& list)
{
    std::string digests;
    std::string sizes;
    for (size_t i = 0; i < kTargets.size(); i++) {
        digests += CommandOutput("sha256sum '" + served + kTargets[i].listed + "'").substr(0, 64) + ",";
        sizes += std::to_string(NewContent(i).size()) + ",";
    }
    std::string message = "2.2.0|" + list + "|" + digests + "|" + sizes + "|4|2.1.0||";
    WriteBytes(served + "signed-message", message);
    std::string signature = CommandOutput("openssl dgst -sha256 -sign '" + std::string(TOLVANE_BINARY_DIR) +
                                          "/test-release-key.pem' '" + served + "signed-message' | od -An -vtx1 | tr -d ' \\n'");
    return message + signature + "\r\n";
}

struct Variant {
    bool bSigned;
    int shard;
};

void PrintTo(const Variant& variant, std::ostream* stream)
{
    *stream << (variant.bSigned ? "signed " : "plain ") << variant.shard;
}

class CrashSafety : public ::testing::TestWithParam<Variant> {};

TEST_P(CrashSafety, KilledInstallationIsMadeWholeByTheNextStart)
{
    const int shard = GetParam().shard;
    const bool bSigned = GetParam().bSigned;
    // The server answers the interrupted run's version with the manifest and
    // the recovering run's with "done", so the second run only starts up.
    std::unique_ptr<Installation> server = std::make_unique<Installation>();
    std::string list;
    for (size_t i = 0; i < kTargets.size(); i++) {
        server->Serve(kTargets[i].listed, NewContent(i));
        list += kTargets[i].listed + ",";
    }
    server->SetReply(bSigned ? SignedReply(server->Root() + "/www/down/", list) : "2.2.0|" + list + "\r\n");
    server->StartServer("if ($arg_ver = recover) { return 200 \"done\"; }");

    int completedAt = 0;
    int killPoints = 0;
    for (int nth = 1 + shard; nth <= kMaxKillPoint && completedAt == 0; nth += kShards) {
        Installation install;
        for (size_t i = 0; i < kTargets.size(); i++) {
            if (kTargets[i].bOld)
                WriteBytes(install.InstallPath(kTargets[i].installed), OldContent(i));
        }
        if (bSigned) {
            install.UseUpdateProgram(UpdateSignedProgram());
            WriteBytes(install.InstallPath("Update.release"), kOldRecord);
        }
        std::vector<std::string> before = ListTree(install.Dir());

        std::unique_ptr<ChildProcess> update =
            install.StartUpdate({"2.1.0"}, {"TOLVANE_TEST_KILL_AT_FILE_OP=" + std::to_string(nth)});
        ASSERT_TRUE(update->WaitForEnd()) << "kill point " << nth << "\n" << update->Output();
        if (update->TermSignal() == SIGKILL) {
            killPoints++;
            std::unique_ptr<ChildProcess> recovery = install.StartUpdate({"recover"});
            ASSERT_TRUE(recovery->WaitForEnd()) << "kill point " << nth << "\n" << recovery->Output();
            ASSERT_EQ(0, recovery->ExitCode()) << "kill point " << nth << "\n" << recovery->Output();
        } else {
            ASSERT_EQ(0, update->ExitCode()) << "kill point " << nth << "\n" << update->Output();
            completedAt = nth;
        }

        // Whole old or whole new, Config.ini included, agreeing file by file.
        int nOld = 0;
        int nNew = 0;
        for (size_t i = 0; i < kTargets.size(); i++) {
            std::string path = install.InstallPath(kTargets[i].installed);
            bool exists = PathExists(path);
            std::string content = ReadBytes(path);
            if (exists && content == NewContent(i))
                nNew++;
            else if (kTargets[i].bOld ? exists && content == OldContent(i) : !exists)
                nOld++;
            else
                ADD_FAILURE() << "kill point " << nth << ": " << kTargets[i].installed << " is neither version";
        }
        EXPECT_TRUE(nOld == 0 || nNew == 0) << "kill point " << nth << ": " << nOld << " old, " << nNew << " new";
        if (bSigned) {
            EXPECT_EQ(nNew > 0 ? kNewRecord : kOldRecord, ReadBytes(install.InstallPath("Update.release")))
                << "kill point " << nth;
        }

        // Nothing left behind but staging files, and those only while the
        // folder is old.
        for (const std::string& name : LeftBehind(install.Dir(), before, InstalledNames(), nNew > 0))
            ADD_FAILURE() << "kill point " << nth << ": left behind " << name;
        EXPECT_EQ("", install.SanitizerReports()) << "kill point " << nth;
    }
    ASSERT_NE(0, completedAt) << "no run completed";
    // Every shard sees the same count: the steps of the whole run.
    EXPECT_GE(completedAt - 1, 150) << "file-system steps of the run";
    std::cout << (bSigned ? "signed" : "plain") << " shard " << shard << ": " << killPoints << " kill points of " << completedAt - 1 << std::endl;
    RecordProperty("KillPoints", killPoints);
}

std::vector<Variant> Variants()
{
    std::vector<Variant> variants;
    for (bool bSigned : {false, true}) {
        for (int shard = 0; shard < kShards; shard++)
            variants.push_back({bSigned, shard});
    }
    return variants;
}

INSTANTIATE_TEST_SUITE_P(Shards, CrashSafety, ::testing::ValuesIn(Variants()),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                             return std::string(info.param.bSigned ? "Signed" : "Plain") +
                                    std::to_string(info.param.shard);
                         });

}  // namespace
