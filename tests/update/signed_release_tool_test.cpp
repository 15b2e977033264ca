// The release tool against the updater's own rules: every served name comes
// back to its file's place through InstallTarget, names that cannot are
// refused, manifests list what changed, and signed manifests pass the
// updater's check with the release key.
#include "tests/update/signed_release_key.h"
#include "update/Authenticity.h"
#include "update/ListedFiles.h"
#include "update/Manifest.h"
#include "update/Stages.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

const std::string kTool = std::string(TOLVANE_SOURCE_DIR) + "/tools/make-release";

class ReleaseTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szTemplate[] = "/tmp/tolvane-release-XXXXXX";
        m_strRoot = mkdtemp(szTemplate);
    }
    void TearDown() override { system(("rm -rf " + m_strRoot).c_str()); }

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
        std::string command = kTool + " " + options + " " + version + " '" + m_strRoot + "/" + tree + "' '" +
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
};

// The names that the updater uses, judged as it judges them.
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

struct RefusedCase {
    const char* path;
};

class ReleaseToolRefusals : public ReleaseTool, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ReleaseToolRefusals, RefuseAFileThatCannotComeBackAndNameIt)
{
    Put("tree", "readme.txt", "fine");
    Put("tree", GetParam().path, "refused");
    EXPECT_NE(0, Release("", "2.0", "tree", "out"));
    EXPECT_NE(std::string::npos, ToolOutput().find(GetParam().path)) << ToolOutput();
    EXPECT_FALSE(ReadTestFile(m_strRoot + "/out/manifests/full.txt").size() > 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ReleaseToolRefusals,
                         ::testing::Values(RefusedCase{"Bin/Core.bin"}, RefusedCase{"Bin/a.bin.old"},
                                           RefusedCase{"Plus/x.plus.txt"}, RefusedCase{"Config.ini.txt"},
                                           RefusedCase{"a.ini.txt.ini"}, RefusedCase{"Core.bin"},
                                           RefusedCase{"Skin.plus.txt"}, RefusedCase{"Bin/sub/x"},
                                           RefusedCase{"Docs/a.txt"}, RefusedCase{"a,b"}, RefusedCase{"a|b"},
                                           RefusedCase{"a:b"}, RefusedCase{"a\\b"}, RefusedCase{"a b"},
                                           RefusedCase{"old.upt"}, RefusedCase{"update.asp"}));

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
        CStringArray arrDigests;
        ASSERT_TRUE(VerifySignedManifest(manifest.c_str(), key.PublicKey(), arrDigests)) << manifest;
        EXPECT_FALSE(VerifySignedManifest(manifest.c_str(), stranger.PublicKey(), arrDigests)) << manifest;
        ASSERT_TRUE(VerifySignedManifest(manifest.c_str(), key.PublicKey(), arrDigests));
        std::vector<std::string> names = ListedNames(manifest);
        ASSERT_EQ(names.size(), static_cast<size_t>(arrDigests.GetSize()));
        CStringArray arrNames;
        for (size_t i = 0; i < names.size(); i++) {
            arrNames.Add(names[i].c_str());
            EXPECT_EQ(Sha256Hex(ReadTestFile(m_strRoot + "/r2/down/" + names[i])), std::string(arrDigests[i]));
        }
    }
    EXPECT_EQ(2u, ListedNames(Manifest("r2", "1.0")).size());
}

}  // namespace
