// The release tool against the updater's own rules and those of Windows:
// every served name comes back to its file's place through InstallTarget;
// every tree that cannot install is refused by name, with no output folder
// left behind; manifests list what changed; signed manifests pass the
// updater's check with the release key and carry a number that grows along
// the chain. Every path the tool is given holds a blank.
#include "tests/update/signed_release_key.h"
#include "update/Authenticity.h"
#include "update/ListedFiles.h"
#include "update/Manifest.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kTool = std::string(TOLVANE_SOURCE_DIR) + "/tools/make-release";

class ReleaseTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A blank in every path the tool is given, as vendors' folders have.
        char szTemplate[] = "/tmp/tolvane release-XXXXXX";
        m_strRoot = mkdtemp(szTemplate);
    }
    void TearDown() override { system(("rm -rf '" + m_strRoot + "'").c_str()); }

    // Puts a file into the tree of a version, making its folders.
    void Put(const std::string& tree, const std::string& path, const std::string& bytes)
    {
        std::string full = m_strRoot + "/" + tree + "/" + path;
        system(("mkdir -p \"$(dirname '" + full + "')\"").c_str());
        WriteTestFile(full, bytes);
    }

    // Runs the tool; its messages are kept for the test to read.
    int Release(const std::string& options, const std::string& version, const std::string& tree,
                const std::string& out)
    {
        std::string command = m_strPrefix + kTool + " " + options + " " + version + " '" + m_strRoot + "/" + tree + "' '" +
                              m_strRoot + "/" + out + "' >'" + m_strRoot + "/tool.out' 2>&1";
        int status = system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string ToolOutput() const { return ReadTestFile(m_strRoot + "/tool.out"); }
    std::string Manifest(const std::string& out, const std::string& version) const
    {
        return ReadTestFile(m_strRoot + "/" + out + "/manifests/" + version + ".txt");
    }

    std::string m_strRoot;
    std::string m_strPrefix;  // put before the tool's command
};

// The names in a folder, sorted, each followed by a blank.
std::string Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += name + " ";
    return text;
}

std::vector<std::string> ListedNames(const std::string& manifest)
{
    CStringArray arrParts, arrFileList;
    SplitText(manifest.c_str(), "|", arrParts);
    if (arrParts.GetSize() < 2)
        return {};
    SplitText(arrParts[1], ",", arrFileList);
    ListedFiles files;
    SelectListedFiles(arrFileList, "http://update.test/down/", "D:\\Q\\", files);
    std::vector<std::string> names;
    for (const ListedFile& file : files)
        names.push_back(file.strName.GetString());
    return names;
}

TEST_F(ReleaseTool, EveryServedNameIsInstalledAtItsFilesPlace)
{
    // Tree paths in UTF-8, and where the installer must put each, in code
    // page 936 with backslashes.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Quillo.exe", "Quillo.exe"},       {"Bin/Core", "Bin\\Core"},
        {"Bin/Reader.BIN", "Bin\\Reader.BIN"}, {"Bin/a.ini", "Bin\\a.ini"},
        {"Bin/a.plus.txt", "Bin\\a.plus.txt"}, {"Plus/Skin", "Plus\\Skin"},
        {"Plus/x.ini", "Plus\\x.ini"},      {"Config.ini", "Config.ini"},
        {"readme.txt", "readme.txt"},       {u8"说明.txt", "\xCB\xB5\xC3\xF7.txt"}};
    for (size_t i = 0; i < files.size(); i++)
        Put("tree", files[i].first, "file " + std::to_string(i));
    ASSERT_EQ(0, Release("", "2.0", "tree", "out")) << ToolOutput();

    std::vector<std::string> names = ListedNames(Manifest("out", "full"));
    ASSERT_EQ(files.size(), names.size()) << Manifest("out", "full");
    std::vector<std::string> targets;
    for (const std::string& name : names) {
        CString strSubdirectory;
        CString strTarget = InstallTarget("D:\\Q\\", name.c_str(), strSubdirectory);
        targets.push_back(std::string(strTarget).substr(5));
        // The served file is the tree's file, byte for byte.
        std::string served = ReadTestFile(m_strRoot + "/out/down/" + name);
        bool bFound = false;
        for (size_t i = 0; i < files.size(); i++) {
            if (files[i].second == targets.back()) {
                EXPECT_EQ("file " + std::to_string(i), served) << name;
                bFound = true;
            }
        }
        EXPECT_TRUE(bFound) << name << " is installed as " << targets.back();
    }
}

// A tree that the tool must refuse: readme.txt and Plus/Skin, which are
// fine, plus the file at path (and at other, when given). The message must
// name named and say reason.
struct RefusedCase {
    const char* path;
    const char* reason;
    const char* other = nullptr;
    const char* named = nullptr;  // path when null
};

class ReleaseToolRefusals : public ReleaseTool, public ::testing::WithParamInterface<RefusedCase> {
protected:
    // Refuses, names the path and the reason, and leaves no output folder
    // or any half-made one beside it.
    void ExpectRefused(const std::string& options = "", const std::string& entries = "tool.out tree ")
    {
        const RefusedCase& refusal = GetParam();
        EXPECT_NE(0, Release(options, "2.0", "tree", "out"));
        std::string named = refusal.named != nullptr ? refusal.named : refusal.path;
        EXPECT_NE(std::string::npos, ToolOutput().find(named + ": ")) << ToolOutput();
        EXPECT_NE(std::string::npos, ToolOutput().find(refusal.reason)) << ToolOutput();
        EXPECT_EQ(entries, Entries(m_strRoot));
    }
};

TEST_P(ReleaseToolRefusals, RefuseAFileThatCannotInstallAndNameIt)
{
    Put("tree", "readme.txt", "fine");
    Put("tree", "Plus/Skin", "fine");
    Put("tree", GetParam().path, "refused");
    if (GetParam().other != nullptr)
        Put("tree", GetParam().other, "refused too");
    ExpectRefused();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseToolRefusals,
    ::testing::Values(
        // Names that no served name brings back to their place.
        RefusedCase{"Bin/Core.bin", "installed as"}, RefusedCase{"Bin/a.bin.old", "installed as"},
        RefusedCase{"Plus/x.plus.txt", "installed as"}, RefusedCase{"Config.ini.txt", "installed as"},
        RefusedCase{"a.ini.txt.ini", "installed as"}, RefusedCase{"Core.bin", "installed as"},
        RefusedCase{"Skin.plus.txt", "installed as"}, RefusedCase{"Bin/sub/x", "no folder below"},
        RefusedCase{"Docs/a.txt", "only into its own folder"},
        // Names that the manifest or the request cannot carry.
        RefusedCase{"a,b", "cannot be served"}, RefusedCase{"a|b", "cannot be served"},
        RefusedCase{"a:b", "cannot be served"}, RefusedCase{"a\\b", "cannot be served"},
        RefusedCase{"a b", "cannot be served"}, RefusedCase{"update.asp", "address of the check"},
        RefusedCase{"Bin/a\tb", "cannot be served"}, RefusedCase{"a\x01.txt", "control character"},
        // Names that Windows cannot create.
        RefusedCase{"a\"b.txt", "Windows cannot create"}, RefusedCase{"x*y", "Windows cannot create"},
        RefusedCase{"lt<gt>", "Windows cannot create"}, RefusedCase{"Plus/trail.", "ends in \".\""},
        RefusedCase{"CON", "is a device"}, RefusedCase{"aux.txt", "is a device"},
        RefusedCase{"Bin/COM1", "is a device"}, RefusedCase{"LPT1.dat", "is a device"},
        RefusedCase{"Plus/nul.tar.gz", "is a device"}, RefusedCase{"Prn.ini", "is a device"},
        // Two paths that Windows holds as one file.
        RefusedCase{"README.txt", "as one file", "readme.txt", "readme.txt"},
        RefusedCase{"Bin/Core", "as one file", "Bin/core", "Bin/core"},
        RefusedCase{"core.BIN", "as one file", "Bin/core"},  // staged as one
        RefusedCase{"bin", "as one file", "Bin/Core", "Bin/"},
        RefusedCase{u8"Plus/\u041a\u043d\u0438\u0433\u0430", "as one file", u8"Plus/\u043a\u043d\u0438\u0433\u0430",
                    u8"Plus/\u043a\u043d\u0438\u0433\u0430"},
        RefusedCase{u8"\uff21.txt", "as one file", u8"\uff41.txt", u8"\uff41.txt"},
        // The updater's own files.
        RefusedCase{"Update.exe", "its own executable"}, RefusedCase{"uPDATE.EXE", "its own executable"},
        RefusedCase{"old.upt", "staging and backup"}, RefusedCase{"Bin/Core.UPB", "staging and backup"},
        RefusedCase{"Update.journal", "the updater's own"}, RefusedCase{"UPDATE.RELEASE", "the updater's own"},
        // Names with no code page 936 form.
        RefusedCase{u8"snow\u2603.txt", "code page 936"}));

// The same leaves no output folder and names what it refused when the tree
// or an earlier release is what is wrong.
class ReleaseToolTreeRefusals : public ReleaseToolRefusals {};

TEST_P(ReleaseToolTreeRefusals, RefuseATreeThatCannotInstallAndNameIt)
{
    Put("tree", "readme.txt", "fine");
    Put("tree", "Plus/Skin", "fine");
    std::string setup = GetParam().path;
    if (setup == "unreadable") {
        // As root, only without the capabilities that read anything.
        ASSERT_EQ(0, chmod((m_strRoot + "/tree/Plus").c_str(), 0));
        m_strPrefix = geteuid() == 0 ? "setpriv --bounding-set -dac_override,-dac_read_search " : "";
        ExpectRefused();
        chmod((m_strRoot + "/tree/Plus").c_str(), 0755);
    } else if (setup == "newline") {
        Put("tree", "a\nb.txt", "refused");
        ExpectRefused();
    } else if (setup == "empty history") {
        // What a failed run of the earlier tool left behind.
        ASSERT_EQ(0, system(("mkdir -p '" + m_strRoot + "/failed/history' '" + m_strRoot + "/failed/down'").c_str()));
        ExpectRefused("--previous '" + m_strRoot + "/failed'", "failed tool.out tree ");
    } else if (setup == "not newer") {
        ASSERT_EQ(0, Release("", "2.0", "tree", "earlier")) << ToolOutput();
        ExpectRefused("--previous '" + m_strRoot + "/earlier'", "earlier tool.out tree ");
    } else if (setup == "expiry unsigned") {
        ExpectRefused("--expires 30");
    } else {
        FAIL() << setup;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReleaseToolTreeRefusals,
                         ::testing::Values(RefusedCase{"unreadable", "cannot be read", nullptr, "Plus"},
                                           RefusedCase{"newline", "line break", nullptr, "a\\nb.txt"},
                                           RefusedCase{"empty history", "history is empty", nullptr, "/failed"},
                                           RefusedCase{"not newer", "must be newer", nullptr, "/earlier"},
                                           RefusedCase{"expiry unsigned", "needs --sign", nullptr, "--expires"}));

TEST_F(ReleaseTool, HelpListsWhatATreeMayHold)
{
    int status = system((kTool + " --help >'" + m_strRoot + "/tool.out' 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const char* rule : {"Bin/", "blanks", "\"*\"", "CON, PRN, AUX, NUL", "letter case", "Update.exe",
                             "Update.journal", "Update.release", "\".upt\"", "\".upb\"", "code page 936",
                             "can be read", "history"})
        EXPECT_NE(std::string::npos, ToolOutput().find(rule)) << rule;
}

TEST_F(ReleaseTool, ManifestPerEarlierVersionListsOnlyWhatChanged)
{
    Put("v1", "Quillo.exe", "reader 1");
    Put("v1", "Bin/Core", "core 1");
    Put("v1", "readme.txt", "readme");
    ASSERT_EQ(0, Release("", "1.0", "v1", "r1")) << ToolOutput();
    Put("v2", "Quillo.exe", "reader 2");
    Put("v2", "Bin/Core", "core 1");
    Put("v2", "readme.txt", "readme 2");
    Put("v2", "Plus/Skin", "skin");
    ASSERT_EQ(0, Release("--previous '" + m_strRoot + "/r1'", "2.0", "v2", "r2")) << ToolOutput();
    Put("v3", "Quillo.exe", "reader 2");
    Put("v3", "Bin/Core", "core 3");
    Put("v3", "readme.txt", "readme 2");
    Put("v3", "Plus/Skin", "skin");
    ASSERT_EQ(0, Release("--previous '" + m_strRoot + "/r2'", "3.0", "v3", "r3")) << ToolOutput();

    // Names follow the tree's paths in byte order.
    EXPECT_EQ("3.0|Core.bin,Skin.plus.txt,Quillo.exe,readme.txt,\r\n", Manifest("r3", "1.0"));
    EXPECT_EQ("3.0|Core.bin,\r\n", Manifest("r3", "2.0"));
    EXPECT_EQ("done\r\n", Manifest("r3", "3.0"));
    EXPECT_EQ("3.0|Core.bin,Skin.plus.txt,Quillo.exe,readme.txt,\r\n", Manifest("r3", "full"));
}

TEST_F(ReleaseTool, SignedManifestsPassTheUpdatersCheck)
{
    ReleaseKey key;
    ReleaseKey stranger;
    Put("v1", "Quillo.exe", "reader 1");
    ASSERT_EQ(0, Release("", "1.0", "v1", "r1")) << ToolOutput();
    Put("v2", "Quillo.exe", "reader 2");
    Put("v2", "Bin/Core", std::string(100000, 'k'));
    ASSERT_EQ(0, Release("--sign '" + key.Folder() + "/key.pem' --previous '" + m_strRoot + "/r1'", "2.0", "v2",
                         "r2"))
        << ToolOutput();

    for (const char* version : {"full", "1.0"}) {
        std::string manifest = Manifest("r2", version);
        SignedRelease release;
        ASSERT_TRUE(VerifySignedManifest(manifest.c_str(), stranger.PublicKey(), release) == false) << manifest;
        ASSERT_TRUE(VerifySignedManifest(manifest.c_str(), key.PublicKey(), release)) << manifest;
        // The second release of the chain, meant for the version that
        // asked, or for any with the full list.
        EXPECT_EQ(2u, release.dwNumber);
        EXPECT_STREQ(std::string(version) == "full" ? "*" : version, release.strFor);
        EXPECT_EQ(0LL, release.llExpires);
        std::vector<std::string> names = ListedNames(manifest);
        ASSERT_EQ(names.size(), static_cast<size_t>(release.arrDigests.GetSize()));
        ASSERT_EQ(names.size(), release.arrSizes.size());
        for (size_t i = 0; i < names.size(); i++) {
            std::string served = ReadTestFile(m_strRoot + "/r2/down/" + names[i]);
            EXPECT_EQ(Sha256Hex(served), std::string(release.arrDigests[i]));
            EXPECT_EQ(static_cast<LONG>(served.size()), release.arrSizes[i]);
        }
    }
    EXPECT_EQ(2u, ListedNames(Manifest("r2", "1.0")).size());
}

TEST_F(ReleaseTool, ReleaseNumbersGrowAlongTheChainAndExpiryIsSigned)
{
    ReleaseKey key;
    std::string sign = "--sign '" + key.Folder() + "/key.pem' ";
    Put("v1", "Quillo.exe", "reader 1");
    ASSERT_EQ(0, Release(sign, "1.0", "v1", "r1")) << ToolOutput();
    Put("v2", "Quillo.exe", "reader 2");
    ASSERT_EQ(0, Release(sign + "--previous '" + m_strRoot + "/r1'", "2.0", "v2", "r2")) << ToolOutput();
    Put("v3", "Quillo.exe", "reader 3");
    // An unsigned release in the chain counts too.
    ASSERT_EQ(0, Release("--previous '" + m_strRoot + "/r2'", "3.0", "v3", "r3")) << ToolOutput();
    Put("v4", "Quillo.exe", "reader 4");
    time_t before = time(nullptr);
    ASSERT_EQ(0, Release(sign + "--expires 30 --previous '" + m_strRoot + "/r1' --previous '" + m_strRoot + "/r3'",
                         "4.0", "v4", "r4"))
        << ToolOutput();
    time_t after = time(nullptr);

    for (const char* version : {"full", "1.0", "2.0", "3.0"}) {
        SignedRelease release;
        ASSERT_TRUE(VerifySignedManifest(Manifest("r4", version).c_str(), key.PublicKey(), release)) << version;
        EXPECT_EQ(4u, release.dwNumber) << version;
        EXPECT_GE(release.llExpires, before + 30 * 86400LL);
        EXPECT_LE(release.llExpires, after + 30 * 86400LL);
    }
    SignedRelease first;
    ASSERT_TRUE(VerifySignedManifest(Manifest("r1", "full").c_str(), key.PublicKey(), first));
    EXPECT_EQ(1u, first.dwNumber);
    EXPECT_EQ(0LL, first.llExpires);
    EXPECT_EQ("3\n", ReadTestFile(m_strRoot + "/r3/release-number"));
    // The unsigned manifests keep their form.
    EXPECT_EQ("3.0|Quillo.exe,\r\n", Manifest("r3", "full"));
}

}  // namespace
