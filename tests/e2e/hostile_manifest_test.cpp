// Replies that a hostile or broken server could send: the real Update program
// must touch nothing but its own staging files and the targets of the names
// it uses, change no installed file unless the whole update succeeds, and ask
// for nothing outside /down/. A listed name that it refuses fails the update
// before any download.
#include "tests/e2e/Installation.h"
#include "tests/e2e/TerminalOutput.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kFailure[] = u8"升级失败，请检测网络后，重新升级...";

struct HostileReply {
    const char* label;
    std::string reply;
    // Files on the server, under /down/ or (with a leading "../") beside it,
    // so a faulty run really has something to write.
    std::vector<std::pair<std::string, std::string>> served;
    // Folders made inside the installation first, where a faulty run needs
    // them to reach outside.
    std::vector<std::string> folders;
    bool succeeds;
    // The installed files that a successful run changes, with their bytes.
    std::map<std::string, std::string> changed;
};

void PrintTo(const HostileReply& value, std::ostream* stream)
{
    *stream << value.label;
}

// Relative path to bytes, folders with an empty content, for every entry
// under root that passes the filter.
template <typename Filter>
std::map<std::string, std::string> Snapshot(const std::string& root, Filter keep)
{
    std::map<std::string, std::string> entries;
    for (const std::string& name : ListTree(root)) {
        if (keep(name))
            entries[name] = name.back() == '/' ? "" : ReadBytes(root + "/" + name);
    }
    return entries;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Everything of the test's world outside the installation that Update could
// change; the server's log and the harness's files of each run are left out.
std::map<std::string, std::string> Outside(const Installation& install)
{
    return Snapshot(install.Root(), [](const std::string& name) {
        return !StartsWith(name, "install/") && !StartsWith(name, "windows/") && name != "access.log" &&
               !StartsWith(name, "update-");
    });
}

std::map<std::string, std::string> Inside(const Installation& install)
{
    return Snapshot(install.Dir(), [](const std::string& name) { return name.back() != '/'; });
}

// The request targets of the access log, as the server received them.
std::vector<std::string> RequestTargets(const std::string& log)
{
    std::vector<std::string> targets;
    size_t position = 0;
    while ((position = log.find("\"GET ", position)) != std::string::npos) {
        position += 5;
        size_t end = log.find(" HTTP/", position);
        targets.push_back(log.substr(position, end - position));
    }
    return targets;
}

// What a server that decodes escapes makes of the path: it stays below
// /down/ when no segment is "." or "..".
bool StaysInDown(const std::string& target)
{
    if (!StartsWith(target, "/down/"))
        return false;
    std::string path = target.substr(0, target.find_first_of("?#"));
    std::string decoded;
    for (size_t i = 0; i < path.size(); i++) {
        if (path[i] == '%' && i + 2 < path.size()) {
            decoded += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += path[i] == '\\' ? '/' : path[i];
        }
    }
    decoded += '/';
    return decoded.find("/../") == std::string::npos && decoded.find("/./") == std::string::npos;
}

class HostileManifest : public ::testing::TestWithParam<HostileReply> {
protected:
    void TearDown() override { EXPECT_EQ("", m_install.SanitizerReports()); }

    Installation m_install;
};

TEST_P(HostileManifest, TouchesNothingButItsOwnFilesAndAsksOnlyBelowDown)
{
    const HostileReply& row = GetParam();
    for (const auto& file : row.served) {
        if (StartsWith(file.first, "../"))
            WriteBytes(m_install.Root() + "/www/" + file.first.substr(3), file.second);
        else
            m_install.Serve(file.first, file.second);
    }
    m_install.SetReply(row.reply);
    WriteBytes(m_install.InstallPath("readme.txt"), "old readme");
    WriteBytes(m_install.InstallPath("a"), "old a");
    WriteBytes(m_install.InstallPath("Bin/Core"), "old core");
    for (const std::string& folder : row.folders)
        WriteBytes(m_install.InstallPath(folder + "/.keep"), "");
    m_install.StartServer();
    std::map<std::string, std::string> outsideBefore = Outside(m_install);
    std::map<std::string, std::string> insideBefore = Inside(m_install);

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    if (row.succeeds) {
        ASSERT_TRUE(update->WaitForEnd()) << update->Output();
        EXPECT_EQ(0, update->ExitCode()) << update->Output();
    } else {
        ASSERT_TRUE(WaitFor([&] { return update->Output().find(kFailure) != std::string::npos; }))
            << update->Output();
        update->Signal(SIGINT);
        ASSERT_TRUE(update->WaitForEnd()) << update->Output();
    }

    EXPECT_EQ(outsideBefore, Outside(m_install));
    std::map<std::string, std::string> insideAfter = Inside(m_install);
    for (const auto& before : insideBefore) {
        auto changed = row.changed.find(before.first);
        EXPECT_EQ(changed == row.changed.end() ? before.second : changed->second, insideAfter[before.first])
            << before.first;
    }
    // New files are staging files, the restarted reader's log, or changed
    // targets.
    for (const auto& after : insideAfter) {
        if (insideBefore.count(after.first) == 0 && !EndsWith(after.first, ".upt") && after.first != "reader.log") {
            EXPECT_EQ(1u, row.changed.count(after.first)) << "new file " << after.first;
        }
    }
    std::vector<std::string> targets = RequestTargets(m_install.AccessLog());
    for (const std::string& target : targets)
        EXPECT_TRUE(StaysInDown(target)) << target << "\n" << m_install.AccessLog();
    // A name the updater refuses fails the check: nothing is downloaded.
    if (!row.succeeds) {
        EXPECT_EQ(1u, targets.size()) << m_install.AccessLog();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HostileManifest,
    ::testing::Values(
        // The zero once cut the staging path and the URL to "readme.txt".
        HostileReply{"ZeroInsideAName",
                     std::string("2.2.0|readme.txt\0,Core.bin,\r\n", 30),
                     {{"readme.txt", "server readme"}},
                     {},
                     false,
                     {}},
        // The rules turn ".bin.." into "..": Bin\..\..\e.
        HostileReply{"RulesClimbOutOfBin",
                     "x|.bin..\\.bin..\\e.bin,\r\n",
                     {{".bin..\\.bin..\\e.bin", "evil"}},
                     {".bin../.bin..", "Bin"},
                     false,
                     {}},
        HostileReply{"RulesClimbOutOfPlus",
                     "x|.plus.txt..\\.plus.txt..\\e.plus.txt,\r\n",
                     {{".plus.txt..\\.plus.txt..\\e.plus.txt", "evil"}},
                     {".plus.txt../.plus.txt..", "Plus"},
                     false,
                     {}},
        // Installing a.upt once moved a.upt.upt onto the staged file of a;
        // now a.upt is refused and fails the whole list, a with it.
        HostileReply{"TargetIsAnotherNamesStagingFile",
                     "x|a.upt,a,\r\n",
                     {{"a.upt", "not a"}, {"a", "new a"}},
                     {},
                     false,
                     {}},
        HostileReply{"DotSegmentBeforeAQuery", "x|..?a,\r\n", {{"../index.html", "root"}}, {}, false, {}},
        HostileReply{"TrailingControlByte", "x|..\x0e,\r\n", {{"../index.html", "root"}}, {}, false, {}},
        // nginx decodes the escapes and serves /evil.txt.
        HostileReply{"EscapedDotSegment",
                     "x|%2e%2e%2fevil.txt,\r\n",
                     {{"../evil.txt", "evil"}},
                     {},
                     false,
                     {}},
        // The posix program is "Update": it was replaced with the server's bytes.
        HostileReply{"TheUpdatersOwnFiles",
                     "x|Update,Update.exe,Update.journal,Update.release,\r\n",
                     {{"Update", "evil"}, {"Update.exe", "evil"}, {"Update.journal", "evil"}, {"Update.release", "evil"}},
                     {},
                     false,
                     {}}),
    [](const ::testing::TestParamInfo<HostileReply>& info) { return std::string(info.param.label); });

TEST_F(HostileManifest, ServerTextReachesTheTerminalWithoutControlBytes)
{
    // The version text is shown in the status line; these would clear the
    // screen, set the window title and ring the bell.
    m_install.SetReply("2.2.0\x1b[2J\x1b]0;owned\x07\x9b" "31m\x7f|\r\n");
    m_install.StartServer();

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    ASSERT_TRUE(update->WaitForEnd()) << update->Output();
    EXPECT_EQ(0, update->ExitCode()) << update->Output();

    std::string output = update->Output();
    EXPECT_NE(std::string::npos, output.find(u8"检测到新版本:2.2.0?[2J?]0;owned?")) << output;
    for (char c : output)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c) << "\n" << output;
    EXPECT_EQ(std::string::npos, output.find('\x7f')) << output;
}

// Start-up in an installation folder whose host name has no Windows form.
class UnusableFolder : public ::testing::TestWithParam<const char*> {};

TEST_P(UnusableFolder, IsRefusedAtStartUpAndNothingIsTouched)
{
    Installation install;
    std::string folder = install.Root() + "/" + GetParam() + "/";
    WriteBytes(folder + "Update", ReadBytes(UpdateProgram()));
    chmod((folder + "Update").c_str(), 0755);
    // What the Windows path of a folder "in\\stall" would map back to.
    WriteBytes(install.Root() + "/in/stall/readme.txt", "old");
    std::vector<std::string> before = ListTree(install.Root());

    ChildProcess::Options options;
    options.arguments = {folder + "Update", "2.1.0"};
    options.outputPath = install.Root() + "/run.out";
    ChildProcess update(options);
    ASSERT_TRUE(update.WaitForEnd(10000)) << update.Output();
    EXPECT_EQ(1, update.ExitCode()) << update.Output();
    EXPECT_NE(std::string::npos, update.Output().find("cannot use")) << update.Output();

    std::vector<std::string> after = ListTree(install.Root());
    after.erase(std::remove(after.begin(), after.end(), "run.out"), after.end());
    EXPECT_EQ(before, after);
    EXPECT_EQ("old", ReadBytes(install.Root() + "/in/stall/readme.txt"));
}

INSTANTIATE_TEST_SUITE_P(Names, UnusableFolder, ::testing::Values("in\\stall", u8"\U0001F4DA"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? std::string("Backslash") : std::string("OutsideCodePage936");
                         });

}  // namespace
