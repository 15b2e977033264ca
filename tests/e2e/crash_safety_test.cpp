// An installation cut short must never leave a mixed installation behind:
// Update is killed just before each file-system step of a twenty-file update
// in turn (downloads, flushes, journal, backups, replacements, clean-up), and
// after every kill a fresh start of Update brings the folder back to one
// whole version before it does anything else. The same runs again with the
// updater that checks releases, installing a signed release over an earlier
// one: its record of the release installed last, written as the last step,
// must then name the version the folder holds. Both run once on a volume
// with hard links (the backups are second names of the old files) and once
// on one without (the old files are moved away, and a target is missing for
// a moment). A third set starts from the staging files and resume records
// that a cut run left, so that the kills land inside the resumes as well.
#include "net/Resume.h"
#include "tests/e2e/Installation.h"
#include "tests/support/Command.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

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

// The message and its signature with the build tree's test key, as the
// release tool writes them; the folder takes the message for openssl.
std::string SignedWithTestKey(const std::string& folder, const std::string& message)
{
    WriteBytes(folder + "signed-message", message);
    return message + CommandOutput("openssl dgst -sha256 -sign '" + std::string(TOLVANE_BINARY_DIR) +
                                   "/test-release-key.pem' '" + folder + "signed-message' | od -An -vtx1 | tr -d ' \\n'");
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
    return SignedWithTestKey(served, "2.2.0|" + list + "|" + digests + "|" + sizes + "|4|2.1.0||") + "\r\n";
}

// What a run cut half-way through every download leaves: each staging file
// holds the first half of the new file, and its record vouches for it with
// nginx's ETag (the served file's modification time and length in hex).
void StageHalves(const Installation& install, const std::string& served)
{
    for (size_t i = 0; i < kTargets.size(); i++) {
        std::string content = NewContent(i);
        std::string staging = install.InstallPath(kTargets[i].listed + ".upt");
        WriteBytes(staging, content.substr(0, content.size() / 2));
        struct stat info {};
        ASSERT_EQ(0, stat((served + kTargets[i].listed).c_str(), &info));
        CResumePoint point;
        snprintf(point.m_szUrl, sizeof point.m_szUrl, "http://%s/down/%s", UpdateHostName().c_str(),
                 kTargets[i].listed.c_str());
        snprintf(point.m_szValidator, sizeof point.m_szValidator, "\"%llx-%zx\"",
                 static_cast<unsigned long long>(info.st_mtime), content.size());
        point.m_dwTotal = static_cast<DWORD>(content.size());
        point.m_bTotalKnown = TRUE;
        point.m_dwGood = static_cast<DWORD>(content.size() / 2);
        // The record's form tag, then the point's bytes.
        WriteBytes(staging + ".upr", std::string("upr 1\0\0\0", 8) +
                                         std::string(reinterpret_cast<const char*>(&point), sizeof point));
    }
}

struct Variant {
    bool bSigned;
    bool bResumed;
    bool bHardLinks;
    int shard;
};

std::string VariantName(const Variant& variant)
{
    return std::string(variant.bSigned ? "Signed" : "Plain") + (variant.bResumed ? "Resumed" : "") +
           (variant.bHardLinks ? "" : "NoLinks") + std::to_string(variant.shard);
}

void PrintTo(const Variant& variant, std::ostream* stream)
{
    *stream << VariantName(variant);
}

class CrashSafety : public ::testing::TestWithParam<Variant> {};

TEST_P(CrashSafety, KilledInstallationIsMadeWholeByTheNextStart)
{
    const int shard = GetParam().shard;
    const bool bSigned = GetParam().bSigned;
    const bool bResumed = GetParam().bResumed;
    // The server answers the interrupted run's version with the manifest and
    // the recovering run's with "done" (signed by release 4 for the signed
    // updater), so the second run only starts up.
    std::unique_ptr<Installation> server = std::make_unique<Installation>();
    std::string list;
    for (size_t i = 0; i < kTargets.size(); i++) {
        server->Serve(kTargets[i].listed, NewContent(i));
        list += kTargets[i].listed + ",";
    }
    server->SetReply(bSigned ? SignedReply(server->Root() + "/www/down/", list) : "2.2.0|" + list + "\r\n");
    std::string done = bSigned ? SignedWithTestKey(server->Root() + "/", "done|4|recover||") : "done";
    server->StartServer("if ($arg_ver = recover) { return 200 \"" + done + "\"; }");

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
        if (bResumed)
            StageHalves(install, server->Root() + "/www/down/");

        std::string links = GetParam().bHardLinks ? "TOLVANE_TEST_NO_HARD_LINKS=0" : "TOLVANE_TEST_NO_HARD_LINKS=1";
        std::unique_ptr<ChildProcess> update =
            install.StartUpdate({"2.1.0"}, {"TOLVANE_TEST_KILL_AT_FILE_OP=" + std::to_string(nth), links});
        ASSERT_TRUE(update->WaitForEnd()) << "kill point " << nth << "\n" << update->Output();
        if (update->TermSignal() == SIGKILL) {
            killPoints++;
            std::unique_ptr<ChildProcess> recovery = install.StartUpdate({"recover"}, {links});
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
    if (bResumed) {
        // The run that was never killed resumed every file.
        std::string log = server->AccessLog();
        size_t resumed = 0;
        for (size_t pos = log.find("\" 206 "); pos != std::string::npos; pos = log.find("\" 206 ", pos + 1))
            resumed++;
        EXPECT_GE(resumed, kTargets.size()) << log;
    }
    // Every shard sees the steps of the whole run: the installation's, with
    // backups by a second name and one flush per folder, and the downloads'
    // writes, one per received block of up to 64 KiB, so their number
    // follows how the bodies arrived.
    EXPECT_GE(completedAt - 1, 150) << "file-system steps of the run";
    std::cout << VariantName(GetParam()) << ": " << killPoints << " kill points of " << completedAt - 1 << std::endl;
    RecordProperty("KillPoints", killPoints);
}

std::vector<Variant> Variants()
{
    std::vector<Variant> variants;
    for (bool bHardLinks : {true, false}) {
        for (bool bSigned : {false, true}) {
            for (int shard = 0; shard < kShards; shard++)
                variants.push_back({bSigned, false, bHardLinks, shard});
        }
    }
    for (int shard = 0; shard < kShards; shard++)
        variants.push_back({false, true, true, shard});
    return variants;
}

INSTANTIATE_TEST_SUITE_P(Shards, CrashSafety, ::testing::ValuesIn(Variants()),
                         [](const ::testing::TestParamInfo<Variant>& info) { return VariantName(info.param); });

}  // namespace
