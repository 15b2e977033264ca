// The release tool against the updater's own rules and those of Windows:
// every served name comes back to its file's place through InstallTarget;
// every tree that cannot install is refused by name, with no output folder
// left behind; manifests list what changed; signed manifests pass the
// updater's check with the release key and carry a number that grows along
// the chain; a Config.ini that names another version is refused; the release
// folder is served by an nginx whose workers run as "nobody"; a file that
// changed a little is offered to the version whose bytes are at hand as a
// delta that xdelta3 decodes to it, and never one that does not. Every path
// the tool is given holds a blank.
#include "tests/support/Command.h"
#include "tests/support/TestAddress.h"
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
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

const std::string kTool = std::string(TOLVANE_SOURCE_DIR) + "/tools/make-release";

// The names of the file list that the updater uses.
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
    // The version and the list of a manifest, which every updater reads.
    std::string Listed(const std::string& out, const std::string& version) const
    {
        std::string manifest = Manifest(out, version);
        size_t first = manifest.find('|');
        return first == std::string::npos ? manifest : manifest.substr(0, manifest.find('|', first + 1));
    }
    // True when an unsigned manifest's digests and sizes are those of the
    // files served under its names, and it answers the version asked.
    ::testing::AssertionResult HoldsTheServedFiles(const std::string& out, const std::string& version,
                                                   const char* pszFor) const
    {
        std::string manifest = Manifest(out, version);
        SignedRelease release;
        if (!ReadUnsignedManifest(manifest.c_str(), pszFor, release) || !release.bChecked || release.bSigned)
            return ::testing::AssertionFailure() << "not accepted for " << pszFor << ": " << manifest;
        std::vector<std::string> names = ListedNames(manifest);
        // The digests' pieces include the empty one after the last ",".
        if (names.size() + 1 != static_cast<size_t>(release.arrDigests.GetSize()) ||
            names.size() != release.arrSizes.size())
            return ::testing::AssertionFailure() << "not one digest and size per name: " << manifest;
        for (size_t i = 0; i < names.size(); i++) {
            std::string served = ReadTestFile(m_strRoot + "/" + out + "/down/" + names[i]);
            if (Sha256Hex(served) != std::string(release.arrDigests[i]) ||
                static_cast<LONG>(served.size()) != release.arrSizes[i])
                return ::testing::AssertionFailure() << names[i] << " differs from its digest or size: " << manifest;
        }
        return ::testing::AssertionSuccess();
    }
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

// An nginx set up as the README's vendor section sets it up: no user line,
// the release's nginx.conf included in a server block. Stopped on
// destruction.
class VendorNginx {
public:
    VendorNginx(const std::string& folder, const std::string& release) : m_strFolder(folder), m_strAddress(TestAddress())
    {
        mkdir(folder.c_str(), 0755);
        WriteTestFile(folder + "/nginx.conf", "worker_processes 1;\npid \"" + folder + "/nginx.pid\";\nerror_log \"" +
                                                  folder + "/error.log\";\nevents { worker_connections 16; }\nhttp {\n" +
                                                  "    access_log off;\n    server {\n        listen " + m_strAddress +
                                                  ":80;\n        include \"" + release + "/nginx.conf\";\n    }\n}\n");
        m_bStarted = system(("nginx -p '" + folder + "' -c '" + folder + "/nginx.conf' -e '" + folder +
                             "/error.log' 2>>'" + folder + "/error.log'")
                                .c_str()) == 0;
        // The limit only keeps a server that never answers from hanging the test.
        for (int i = 0; m_bStarted && i < 200 && Get("/").compare(0, 3, "000") == 0; i++)
            usleep(50000);
    }
    ~VendorNginx()
    {
        if (m_bStarted)
            system(("kill $(cat '" + m_strFolder + "/nginx.pid')").c_str());
    }
    bool Started() const { return m_bStarted; }
    std::string ErrorLog() const { return ReadTestFile(m_strFolder + "/error.log"); }
    // The owner of every worker process, one a line.
    std::string WorkerUsers() const
    {
        return CommandOutput("ps -o user= --ppid \"$(cat '" + m_strFolder + "/nginx.pid')\"");
    }
    // The value of one header of the reply to a GET of the path.
    std::string Header(const std::string& path, const std::string& name) const
    {
        std::string value = CommandOutput("curl -s -o /dev/null -D - 'http://" + m_strAddress + path +
                                          "' | tr -d '\\r' | sed -n 's/^" + name + ": //ip'");
        return value.substr(0, value.find('\n'));
    }
    // "<status> <body>" of a GET of the path.
    std::string Get(const std::string& path) const
    {
        std::string status = CommandOutput("curl -s -w '%{http_code}' -o '" +
                                           m_strFolder + "/body' 'http://" + m_strAddress + path + "'");
        return status + " " + ReadTestFile(m_strFolder + "/body");
    }

private:
    std::string m_strFolder;
    std::string m_strAddress;
    bool m_bStarted = false;
};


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
    // Each file's bytes are a Config.ini of the release's version, so that
    // Config.ini is one as well.
    auto bytes = [](size_t i) { return "[Info]\r\nVer=2.0\r\n; file " + std::to_string(i) + "\r\n"; };
    for (size_t i = 0; i < files.size(); i++)
        Put("tree", files[i].first, bytes(i));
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
                EXPECT_EQ(bytes(i), served) << name;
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
        RefusedCase{"Plus/Data.UPD", "downloaded deltas"},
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
    } else if (setup == "config dropped") {
        // Installations keep the Config.ini of the earlier release, which
        // names its version.
        Put("earlier tree", "Config.ini", "[Info]\r\nVer=1.0\r\n");
        ASSERT_EQ(0, Release("", "1.0", "earlier tree", "earlier")) << ToolOutput();
        ExpectRefused("--previous '" + m_strRoot + "/earlier'", "earlier earlier tree tool.out tree ");
    } else {
        FAIL() << setup;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReleaseToolTreeRefusals,
                         ::testing::Values(RefusedCase{"unreadable", "cannot be read", nullptr, "Plus"},
                                           RefusedCase{"newline", "line break", nullptr, "a\\nb.txt"},
                                           RefusedCase{"empty history", "history is empty", nullptr, "/failed"},
                                           RefusedCase{"not newer", "must be newer", nullptr, "/earlier"},
                                           RefusedCase{"expiry unsigned", "needs --sign", nullptr, "--expires"},
                                           RefusedCase{"config dropped", "an earlier release published one",
                                                       nullptr, "Config.ini"}));

// Config.ini read as the updater reads it; reason is null for one that holds
// the release's version 2.0.
struct ConfigCase {
    const char* bytes;
    const char* reason;
    const char* name = "Config.ini";
};

class ReleaseToolConfig : public ReleaseTool, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ReleaseToolConfig, RefuseAConfigThatNamesAnotherVersion)
{
    const ConfigCase& config = GetParam();
    Put("tree", "Quillo.exe", "reader");
    Put("tree", config.name, config.bytes);
    int status = Release("", "2.0", "tree", "out");
    if (config.reason == nullptr) {
        EXPECT_EQ(0, status) << ToolOutput();
        return;
    }
    EXPECT_NE(0, status);
    EXPECT_NE(std::string::npos, ToolOutput().find(std::string(config.name) + ": " + config.reason)) << ToolOutput();
    EXPECT_NE(std::string::npos, ToolOutput().find("must hold the release's version")) << ToolOutput();
    EXPECT_EQ("tool.out tree ", Entries(m_strRoot));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseToolConfig,
    ::testing::Values(
        // What the updater reads as 2.0: blanks, letter case, quotes, CR or
        // LF alone, other sections and keys around it, text in code page 936.
        ConfigCase{"[Info]\r\nVer=2.0\r\n", nullptr}, ConfigCase{" [ iNFO ] \r\n\tver  =  2.0 \r\n", nullptr},
        ConfigCase{"[Info]\rVer=\"2.0\"\r", nullptr}, ConfigCase{"[Info]\nVer='2.0'", nullptr},
        ConfigCase{"Ver=1.0\r\n[Reader]\r\nVer=1.0\r\n[Info]\r\nName=\xCB\xB5\xC3\xF7\r\nVer=2.0\r\n", nullptr},
        ConfigCase{"[Info]\r\nVer=2.0\r\nVer=1.0\r\n", nullptr}, ConfigCase{"[INFO]\r\nVER=2.0", nullptr, "config.INI"},
        // What it reads as another version, or as none.
        ConfigCase{"[Info]\r\nVer=2.2.0\r\n", "its [Info] Ver= holds \"2.2.0\""},
        ConfigCase{"[Info]\r\nVer=2.0.1\r\n", "its [Info] Ver= holds \"2.0.1\""},
        ConfigCase{"[Info]\r\nVer=\"2.0\r\n", "its [Info] Ver= holds \"\"2.0\""},
        ConfigCase{"[Info]\r\nVer=2.0\xB0\xE6\r\n", u8"its [Info] Ver= holds \"2.0\u7248\""},
        ConfigCase{"[Info]\r\nVer=1.0\r\n[Info]\r\nVer=2.0\r\n", "its [Info] Ver= holds \"1.0\""},
        ConfigCase{"[Info]\r\nVer=1.9\r\n", "its [Info] Ver= holds \"1.9\"", "config.ini"},
        ConfigCase{"Ver=2.0\r\n[Info]\r\n", "it holds no [Info] Ver="},
        ConfigCase{"[Infos]\r\nVer=2.0\r\n", "it holds no [Info] Ver="},
        ConfigCase{"[Info]\r\nVersion=2.0\r\n;Ver=2.0\r\n", "it holds no [Info] Ver="},
        ConfigCase{"", "it holds no [Info] Ver="}));

TEST_F(ReleaseTool, ATreeWithoutConfigIsReleasedWhenNoEarlierOneHeldIt)
{
    Put("v1", "Quillo.exe", "reader 1");
    ASSERT_EQ(0, Release("", "1.0", "v1", "r1")) << ToolOutput();
    Put("v2", "Quillo.exe", "reader 2");
    EXPECT_EQ(0, Release("--previous '" + m_strRoot + "/r1'", "2.0", "v2", "r2")) << ToolOutput();
}

TEST_F(ReleaseTool, EveryRefusalIsNamedInOneRun)
{
    Put("tree", "readme.txt", "fine");
    Put("tree", "aux.txt", "refused");
    Put("tree", "Docs/a.txt", "refused");
    Put("tree", "old.upt", "refused");
    Put("tree", "Config.ini", "[Info]\r\nVer=1.0\r\n");
    ASSERT_EQ(0, symlink("readme.txt", (m_strRoot + "/tree/link").c_str()));
    EXPECT_NE(0, Release("", "2.0", "tree", "out"));
    for (const char* named :
         {"aux.txt: ", "Docs/a.txt: ", "old.upt: ", "link: only plain files", "Config.ini: ", "refused 5 times"})
        EXPECT_NE(std::string::npos, ToolOutput().find(named)) << named << "\n" << ToolOutput();
    EXPECT_EQ("tool.out tree ", Entries(m_strRoot));
}

TEST_F(ReleaseTool, RefusesAVersionWhoseManifestsReadAsUpToDate)
{
    Put("tree", "Quillo.exe", "reader");
    for (const char* version : {"done", "done2.0"}) {
        EXPECT_NE(0, Release("", version, "tree", "out")) << version;
        EXPECT_NE(std::string::npos, ToolOutput().find("begins with \"done\"")) << ToolOutput();
        EXPECT_FALSE(std::filesystem::exists(m_strRoot + "/out")) << version;
    }
    EXPECT_EQ(0, Release("", "Done2.0", "tree", "out")) << ToolOutput();
}

TEST_F(ReleaseTool, HelpListsWhatATreeMayHold)
{
    int status = system((kTool + " --help >'" + m_strRoot + "/tool.out' 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const char* rule : {"Bin/", "blanks", "\"*\"", "CON, PRN, AUX, NUL", "letter case", "Update.exe",
                             "Update.journal", "Update.release", "\".upt\"", "\".upb\"", "\".upd\"", "code page 936",
                             "can be read", "history", "Config.ini must hold the release's version"})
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
    EXPECT_EQ("3.0|Core.bin,Skin.plus.txt,Quillo.exe,readme.txt,", Listed("r3", "1.0"));
    EXPECT_EQ("3.0|Core.bin,", Listed("r3", "2.0"));
    EXPECT_EQ("done\r\n", Manifest("r3", "3.0"));
    EXPECT_EQ("3.0|Core.bin,Skin.plus.txt,Quillo.exe,readme.txt,", Listed("r3", "full"));

    // Each unsigned manifest is bound to the version that asks and holds
    // each file's digest and size, with the signature left empty.
    EXPECT_TRUE(HoldsTheServedFiles("r3", "1.0", "1.0"));
    EXPECT_TRUE(HoldsTheServedFiles("r3", "2.0", "2.0"));
    EXPECT_TRUE(HoldsTheServedFiles("r3", "full", "0.9"));
    EXPECT_FALSE(HoldsTheServedFiles("r3", "2.0", "1.0"));
    EXPECT_EQ("|3|2.0||\r\n", Manifest("r3", "2.0").substr(Manifest("r3", "2.0").size() - 10));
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

    // The release's own version is told it is up to date, by the key, in
    // words that every updater reads as before.
    std::string done = Manifest("r2", "2.0");
    EXPECT_TRUE(IsUpToDateReply(done.c_str())) << done;
    SignedRelease release;
    EXPECT_FALSE(VerifySignedUpToDate(done.c_str(), stranger.PublicKey(), release)) << done;
    ASSERT_TRUE(VerifySignedUpToDate(done.c_str(), key.PublicKey(), release)) << done;
    EXPECT_EQ(2u, release.dwNumber);
    EXPECT_STREQ("2.0", release.strFor);
    EXPECT_EQ(0LL, release.llExpires);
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
    SignedRelease done;
    ASSERT_TRUE(VerifySignedUpToDate(Manifest("r4", "4.0").c_str(), key.PublicKey(), done));
    EXPECT_EQ(4u, done.dwNumber);
    EXPECT_GE(done.llExpires, before + 30 * 86400LL);
    EXPECT_LE(done.llExpires, after + 30 * 86400LL);
    SignedRelease first;
    ASSERT_TRUE(VerifySignedManifest(Manifest("r1", "full").c_str(), key.PublicKey(), first));
    EXPECT_EQ(1u, first.dwNumber);
    EXPECT_EQ(0LL, first.llExpires);
    EXPECT_EQ("3\n", ReadTestFile(m_strRoot + "/r3/release-number"));
    // The unsigned manifests carry the number too, unsigned.
    EXPECT_EQ("3.0|Quillo.exe,", Listed("r3", "full"));
    EXPECT_TRUE(HoldsTheServedFiles("r3", "full", "1.0"));
}

TEST_F(ReleaseTool, NginxWorkersAsNobodyServeTheReleaseAndAMovedOneAnswers404)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "nginx runs its workers as nobody only when it is started as root";
    // The vendor's folder is open to other users; the umask is not.
    ASSERT_EQ(0, chmod(m_strRoot.c_str(), 0755));
    Put("tree", "Quillo.exe", "reader 2");
    Put("tree", "Bin/Core", "core 2");
    Put("tree", "Config.ini", "[Info]\r\nVer=2.0\r\n");
    m_strPrefix = "umask 077; ";
    ASSERT_EQ(0, Release("", "2.0", "tree", "release")) << ToolOutput();

    VendorNginx nginx(m_strRoot + "/nginx", m_strRoot + "/release");
    ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
    EXPECT_EQ("200 2.0|Core.bin,Config.ini.txt,Quillo.exe,|",
              nginx.Get("/down/update.asp?ver=1.0").substr(0, 44))
        << nginx.ErrorLog();
    // Caches never keep the check's answer, and revalidate the files.
    EXPECT_EQ("no-store", nginx.Header("/down/update.asp?ver=1.0", "Cache-Control"));
    EXPECT_EQ("no-store", nginx.Header("/down/update.asp?ver=2.0", "Cache-Control"));
    EXPECT_EQ("no-cache", nginx.Header("/down/Core.bin", "Cache-Control"));
    EXPECT_NE("", nginx.Header("/down/Core.bin", "ETag"));
    EXPECT_EQ("nobody\n", nginx.WorkerUsers());
    EXPECT_EQ("200 done\r\n", nginx.Get("/down/update.asp?ver=2.0"));
    EXPECT_EQ("200 core 2", nginx.Get("/down/Core.bin"));

    // A release folder that is no longer where the configuration says.
    ASSERT_EQ(0, rename((m_strRoot + "/release").c_str(), (m_strRoot + "/moved").c_str()));
    EXPECT_EQ("404", nginx.Get("/down/update.asp?ver=1.0").substr(0, 3)) << nginx.ErrorLog();
    EXPECT_EQ("404", nginx.Get("/down/update.asp?ver=x%20y").substr(0, 3));
    EXPECT_EQ("404", nginx.Get("/down/Core.bin").substr(0, 3));
}

// A delta that a manifest offers: its piece of the names, and the digest and
// size at the piece's position.
struct OfferedDelta {
    std::string strPiece;
    std::string strDigest;
    std::string strSize;
};

std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        pieces.push_back(text.substr(start, end - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// The pieces of a manifest's names that hold ":", which every updater skips.
std::vector<OfferedDelta> OfferedDeltas(const std::string& manifest)
{
    std::vector<std::string> elements = SplitAt(manifest, '|');
    if (elements.size() < 4)
        return {};
    std::vector<std::string> names = SplitAt(elements[1], ',');
    std::vector<std::string> digests = SplitAt(elements[2], ',');
    std::vector<std::string> sizes = SplitAt(elements[3], ',');
    std::vector<OfferedDelta> offers;
    for (size_t i = 0; i < names.size(); i++) {
        if (names[i].find(':') != std::string::npos)
            offers.push_back({names[i], i < digests.size() ? digests[i] : "", i < sizes.size() ? sizes[i] : ""});
    }
    return offers;
}

std::string RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

class ReleaseToolDeltas : public ReleaseTool {
protected:
    // True when the manifest of out for version offers one delta, of
    // Data.plus.txt from base to result, as the last piece of the names,
    // with its digest and size; the delta lies under down/, is at most half
    // the result, and xdelta3 decodes it against basePath to result.
    ::testing::AssertionResult OffersTheDelta(const std::string& out, const std::string& version,
                                              const std::string& basePath, const std::string& base,
                                              const std::string& result) const
    {
        std::string manifest = Manifest(out, version);
        std::vector<OfferedDelta> offers = OfferedDeltas(manifest);
        std::string delta = "Data.plus.txt." + Sha256Hex(base).substr(0, 16) + "." + Sha256Hex(result).substr(0, 16) +
                            ".upd";
        std::string piece = "Data.plus.txt:" + delta + ":" + std::to_string(base.size()) + ":" + Sha256Hex(base);
        if (offers.size() != 1 || offers[0].strPiece != piece || manifest.find("," + piece + ",|") == std::string::npos)
            return ::testing::AssertionFailure() << "not one piece " << piece << " after the files: " << manifest;
        std::string bytes = ReadTestFile(m_strRoot + "/" + out + "/down/" + delta);
        if (offers[0].strDigest != Sha256Hex(bytes) || offers[0].strSize != std::to_string(bytes.size()))
            return ::testing::AssertionFailure() << delta << " differs from its digest or size: " << manifest;
        if (bytes.size() * 2 > result.size() || bytes.compare(0, 4, std::string("\xd6\xc3\xc4\x00", 4)) != 0)
            return ::testing::AssertionFailure() << delta << " is no VCDIFF of at most half the file";
        if (CommandOutput("xdelta3 -d -c -s '" + basePath + "' '" + m_strRoot + "/" + out + "/down/" + delta + "'") !=
            result)
            return ::testing::AssertionFailure() << delta << " does not decode to the file";
        return ::testing::AssertionSuccess();
    }
    // The files' modification times under a release's down/.
    std::vector<time_t> Times(const std::string& out) const
    {
        std::vector<time_t> times;
        for (const auto& entry : std::filesystem::directory_iterator(m_strRoot + "/" + out + "/down")) {
            struct stat status = {};
            stat(entry.path().c_str(), &status);
            times.push_back(status.st_mtime);
        }
        return times;
    }
};

TEST_F(ReleaseToolDeltas, AFileThatChangedALittleIsOfferedAsADeltaFromTheBytesAtHand)
{
    ReleaseKey key;
    std::string data1 = RandomBytes(1 << 20, 1);
    std::string data2 = data1;
    data2.replace(500000, 4096, RandomBytes(4096, 2));
    std::string data3 = data2;
    data3.replace(100000, 4096, RandomBytes(4096, 3));
    Put("v1", "Plus/Data", data1);
    Put("v1", "Bin/Core", RandomBytes(200000, 4));
    Put("v1", "readme.txt", "readme 1");
    ASSERT_EQ(0, Release("", "1.0", "v1", "r1")) << ToolOutput();
    Put("v2", "Plus/Data", data2);
    Put("v2", "Bin/Core", RandomBytes(200000, 5));  // changed wholly
    Put("v2", "readme.txt", "readme 2");
    ASSERT_EQ(0, Release("--sign '" + key.Folder() + "/key.pem' --previous '" + m_strRoot + "/r1'", "2.0", "v2",
                         "r2"))
        << ToolOutput();
    // Named without r1, whose folder alone held 1.0's bytes.
    Put("v3", "Plus/Data", data3);
    Put("v3", "Bin/Core", RandomBytes(200000, 5));
    Put("v3", "readme.txt", "readme 2");
    ASSERT_EQ(0, Release("--previous '" + m_strRoot + "/r2'", "3.0", "v3", "r3")) << ToolOutput();

    // Signed: the same eight elements, the delta's digest and size signed
    // with the files', and updaters that know no deltas see the files alone.
    std::string manifest = Manifest("r2", "1.0");
    EXPECT_TRUE(OffersTheDelta("r2", "1.0", m_strRoot + "/r1/down/Data.plus.txt", data1, data2));
    EXPECT_EQ(7, std::count(manifest.begin(), manifest.end(), '|')) << manifest;
    SignedRelease release;
    ASSERT_TRUE(VerifySignedManifest(manifest.c_str(), key.PublicKey(), release)) << manifest;
    EXPECT_EQ(4, release.arrDigests.GetSize());
    EXPECT_EQ(std::vector<std::string>({"Core.bin", "Data.plus.txt", "readme.txt"}), ListedNames(manifest));
    // Only that delta is published; the history and the full list know none,
    // and it is as new to caches as the files that changed.
    std::string delta = SplitAt(OfferedDeltas(manifest).at(0).strPiece, ':').at(1);
    EXPECT_EQ("Core.bin Data.plus.txt " + delta + " readme.txt ", Entries(m_strRoot + "/r2/down"));
    EXPECT_EQ(std::string::npos, ReadTestFile(m_strRoot + "/r2/history/2.0.sha256").find(".upd"));
    EXPECT_TRUE(OfferedDeltas(Manifest("r2", "full")).empty()) << Manifest("r2", "full");
    std::vector<time_t> before = Times("r1");
    struct stat status = {};
    ASSERT_EQ(0, stat((m_strRoot + "/r2/down/" + delta).c_str(), &status));
    EXPECT_GT(status.st_mtime, *std::max_element(before.begin(), before.end()));

    // Unsigned, from the bytes at hand: 2.0's, in r2. 1.0's are in no
    // folder named, so 1.0 gets the whole file.
    EXPECT_TRUE(OffersTheDelta("r3", "2.0", m_strRoot + "/r2/down/Data.plus.txt", data2, data3));
    EXPECT_TRUE(ReadUnsignedManifest(Manifest("r3", "2.0").c_str(), "2.0", release) && release.bChecked);
    EXPECT_EQ(std::vector<std::string>({"Data.plus.txt"}), ListedNames(Manifest("r3", "2.0")));
    EXPECT_TRUE(OfferedDeltas(Manifest("r3", "1.0")).empty()) << Manifest("r3", "1.0");
    EXPECT_TRUE(HoldsTheServedFiles("r3", "1.0", "1.0"));
}

// An xdelta3 that fails in one way, put before the real one on the PATH.
struct FailingXdelta {
    const char* what;
    const char* script;
};

void PrintTo(const FailingXdelta& failing, std::ostream* os)
{
    *os << failing.what;
}

class ReleaseToolFailingXdelta : public ReleaseToolDeltas, public ::testing::WithParamInterface<FailingXdelta> {};

TEST_P(ReleaseToolFailingXdelta, OffersTheWholeFileAndWarns)
{
    std::string data1 = RandomBytes(1 << 20, 1);
    std::string data2 = data1;
    data2.replace(500000, 4096, RandomBytes(4096, 2));
    Put("v1", "Plus/Data", data1);
    ASSERT_EQ(0, Release("", "1.0", "v1", "r1")) << ToolOutput();
    Put("v2", "Plus/Data", data2);
    Put("bin", "xdelta3", std::string("#!/bin/sh\n") + GetParam().script + "\n");
    ASSERT_EQ(0, chmod((m_strRoot + "/bin/xdelta3").c_str(), 0755));
    m_strPrefix = "PATH='" + m_strRoot + "/bin':\"$PATH\" ";
    ASSERT_EQ(0, Release("--previous '" + m_strRoot + "/r1'", "2.0", "v2", "r2")) << ToolOutput();

    EXPECT_NE(std::string::npos, ToolOutput().find("warning: Data.plus.txt: no delta")) << ToolOutput();
    EXPECT_TRUE(OfferedDeltas(Manifest("r2", "1.0")).empty()) << Manifest("r2", "1.0");
    EXPECT_TRUE(HoldsTheServedFiles("r2", "1.0", "1.0"));
    EXPECT_EQ("Data.plus.txt ", Entries(m_strRoot + "/r2/down"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseToolFailingXdelta,
    ::testing::Values(
        FailingXdelta{"cannot encode", "case \" $* \" in *\" -e \"*) echo 'xdelta3: out of memory' >&2; exit 1 ;; esac\n"
                                       "exec /usr/bin/xdelta3 \"$@\""},
        FailingXdelta{"cannot decode", "case \" $* \" in *\" -d \"*) exit 1 ;; esac\nexec /usr/bin/xdelta3 \"$@\""},
        FailingXdelta{"decodes to other bytes", "/usr/bin/xdelta3 \"$@\" || exit\n"
                                                "case \" $* \" in *\" -d \"*) for last; do :; done; printf x >>\"$last\" ;; esac"}));

}  // namespace
