// The whole updater, as a person runs it: the real Update program in a fresh
// installation folder, a real nginx answering for the update server's name,
// and the test reader standing in for Quillo.exe. What the person would have
// seen is read from the terminal mode's output.
#include "tests/e2e/Installation.h"
#include "tests/e2e/TerminalOutput.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Texts are compared as the terminal shows them in a UTF-8 locale.
const char kUpToDate[] = u8"已经是最新版本了!";
const char kUpToDateCaption[] = "Tolvane Update";
const char kFailure[] = u8"升级失败，请检测网络后，重新升级...";
const char kNewVersionPrefix[] = u8"检测到新版本:";

std::string NewVersionStatus(const std::string& version)
{
    return kNewVersionPrefix + version + u8"  正在升级到新版本.";
}

bool HasStagingFile(const std::string& folder)
{
    for (const std::string& name : ListTree(folder)) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".upt") == 0)
            return true;
    }
    return false;
}

class UpdateRun : public ::testing::Test {
protected:
    // Waits until the terminal shows the text; the updater then sits in a
    // message box or an open dialog.
    bool WaitForOutput(ChildProcess& update, const std::string& text)
    {
        return WaitFor([&] { return update.Output().find(text) != std::string::npos; });
    }

    // Ends a run that must end by itself, and shows why when it does not.
    void ExpectEndsWithCode(ChildProcess& update, int code)
    {
        ASSERT_TRUE(update.WaitForEnd()) << update.Output();
        EXPECT_EQ(code, update.ExitCode()) << "signal " << update.TermSignal() << "\n" << update.Output();
    }

    // A failed run must stay open: it is still running, and closing its
    // dialog ends it, with an exit code that tells the failure.
    void ExpectOpenUntilClosed(ChildProcess& update)
    {
        EXPECT_FALSE(update.HasEnded()) << update.Output();
        update.Signal(SIGINT);
        ASSERT_TRUE(update.WaitForEnd()) << update.Output();
        EXPECT_EQ(1, update.ExitCode()) << "signal " << update.TermSignal() << "\n" << update.Output();
    }

    // Under the sanitizer presets Update itself is instrumented too.
    void TearDown() override { EXPECT_EQ("", m_install.SanitizerReports()); }

    Installation m_install;
};

TEST_F(UpdateRun, FullUpdateInstallsEveryFileAndRestartsTheReader)
{
    // The new reader is the test reader with a tail of its own, so its bytes
    // differ from the old one while it still runs.
    const std::string newReader = ReadBytes(ReaderProgram()) + "\nreader 2.2.0\n";
    const std::string core = PatternBytes(70000, 1);
    const std::string skin = PatternBytes(3000, 2);
    const std::string config = "[Info]\r\nVer=2.2.0\r\n";
    const std::string readme = "Tolvane 2.2.0\r\n";
    m_install.Serve("Quillo.exe", newReader);
    m_install.Serve("Core.bin", core);
    m_install.Serve("Skin.plus.txt", skin);
    m_install.Serve("Config.ini.txt", config);
    m_install.Serve("readme.txt", readme);
    m_install.SetReply("2.2.0|Quillo.exe,Core.bin,Skin.plus.txt,Config.ini.txt,readme.txt,\r\n");
    // An old core and configuration exist; Plus\ does not yet.
    WriteBytes(m_install.InstallPath("Bin/Core"), "old core");
    WriteBytes(m_install.InstallPath("Config.ini"), "[Info]\r\nVer=2.1.0\r\n");
    m_install.StartServer();
    m_install.StartReader("2.1.0");

    auto started = std::chrono::steady_clock::now();
    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    ExpectEndsWithCode(*update, 0);
    auto elapsed = std::chrono::steady_clock::now() - started;

    std::string output = update->Output();
    EXPECT_EQ(NewVersionStatus("2.2.0"), LastStatus(output)) << output;

    EXPECT_EQ(newReader, ReadBytes(m_install.InstallPath("Quillo.exe")));
    EXPECT_EQ(core, ReadBytes(m_install.InstallPath("Bin/Core")));
    EXPECT_EQ(skin, ReadBytes(m_install.InstallPath("Plus/Skin")));
    EXPECT_EQ(config, ReadBytes(m_install.InstallPath("Config.ini")));
    EXPECT_EQ(readme, ReadBytes(m_install.InstallPath("readme.txt")));
    EXPECT_FALSE(HasStagingFile(m_install.Dir()));

    // The old reader quit, then the new one started with no version text.
    EXPECT_TRUE(m_install.ReaderLogHas("quit 2.1.0"));
    EXPECT_TRUE(WaitFor([&] { return m_install.ReaderLogHas("start "); })) << m_install.ReaderLog();
    std::string log = m_install.ReaderLog();
    EXPECT_LT(log.find("quit 2.1.0"), log.find("start  ")) << log;

    // The range counts whole KiB of all files, cut to 16 bits.
    unsigned total = static_cast<unsigned>(newReader.size() + core.size() + skin.size() + config.size() +
                                           readme.size());
    ProgressShown progress = ParseProgress(output);
    ASSERT_TRUE(progress.bShown) << output;
    EXPECT_EQ(static_cast<int>((total >> 10) & 0xFFFF), progress.nUpper);
    // The bar moves only after 2 s, by the count of all bytes so far; it
    // never passes the total, and a run over in under 2 s leaves it at 0.
    EXPECT_LE(progress.nLastPosition, static_cast<int>(total / 1024));
    if (elapsed < std::chrono::milliseconds(2000)) {
        EXPECT_EQ(0, progress.nLastPosition) << output;
    }
}

// A site set up as vendors' sites often are: the check reply compressed,
// files sent chunked without a length, a file moved behind a relative
// redirection, long security headers on every reply.
TEST_F(UpdateRun, UpdateFromAServerThatCompressesChunksAndRedirectsRelatively)
{
    const std::string core = PatternBytes(70000, 1);
    const std::string skin = PatternBytes(3000, 2);
    m_install.Serve("Core.bin", core);
    m_install.Serve("moved/Skin.plus.txt", skin);
    m_install.SetReply("2.2.0|Core.bin,Skin.plus.txt,\r\n");
    std::string policy = "default-src 'self'";
    for (int i = 0; i < 40; ++i)
        policy += "; img-src https://cdn" + std::to_string(i) + ".example.com";
    m_install.StartServer("gzip on; gzip_min_length 1; gzip_types text/plain;\n"
                          "absolute_redirect off;\n"
                          "add_header Content-Security-Policy \"" + policy + "\" always;\n"
                          "location /down/ { ssi on; ssi_types *; }\n"
                          "location = /down/Skin.plus.txt { return 302 /down/moved/Skin.plus.txt; }\n");
    m_install.StartReader("2.1.0");

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    ExpectEndsWithCode(*update, 0);

    EXPECT_EQ(NewVersionStatus("2.2.0"), LastStatus(update->Output())) << update->Output();
    EXPECT_EQ(core, ReadBytes(m_install.InstallPath("Bin/Core")));
    EXPECT_EQ(skin, ReadBytes(m_install.InstallPath("Plus/Skin")));
    EXPECT_FALSE(HasStagingFile(m_install.Dir()));
    EXPECT_TRUE(WaitFor([&] { return m_install.ReaderLogHas("start "); })) << m_install.ReaderLog();
}

TEST_F(UpdateRun, UpToDateReplyShowsTheBoxAndLeavesTheReaderAlone)
{
    m_install.SetReply("done\r\n");
    m_install.StartServer();
    m_install.StartReader("2.1.0");

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    ExpectEndsWithCode(*update, 0);

    std::string output = update->Output();
    EXPECT_TRUE(ShowsMessageBox(output, kUpToDateCaption, kUpToDate)) << output;
    EXPECT_EQ(std::string::npos, output.find(kNewVersionPrefix)) << output;
    // Given the reader's loop a moment to act on a quit it should not get.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(m_install.ReaderLogHas("quit 2.1.0")) << m_install.ReaderLog();
    EXPECT_FALSE(m_install.ReaderLogHas("start ")) << m_install.ReaderLog();
    EXPECT_EQ(1, m_install.RequestCount("/down/update.asp?ver=2.1.0")) << m_install.AccessLog();
}

// How the second of three downloads fails.
struct SecondFileFailure {
    const char* label;
    // The scripted peer that nginx redirects the second file to, or none:
    // then nginx itself answers 404.
    const char* peerReply;
};

void PrintTo(const SecondFileFailure& value, std::ostream* stream)
{
    *stream << value.label;
}

class UpdateRunFailure : public UpdateRun, public ::testing::WithParamInterface<SecondFileFailure> {};

TEST_P(UpdateRunFailure, FailedDownloadShowsTheBoxInstallsNothingAndStaysOpen)
{
    const SecondFileFailure& failure = GetParam();
    std::unique_ptr<ScriptedServer> peer;
    std::string locations;
    if (failure.peerReply != nullptr) {
        std::string peerAddress = TestAddress("peer");
        peer = std::make_unique<ScriptedServer>(peerAddress, ServerScript().Send(failure.peerReply).Close());
        locations = "location = /down/b.txt { return 302 http://" + peerAddress + "/b.txt; }";
    }
    const std::string first = PatternBytes(5000, 1);
    m_install.Serve("a.txt", first);
    m_install.Serve("c.txt", "third");
    m_install.SetReply("2.2.0|a.txt,b.txt,c.txt,\r\n");
    WriteBytes(m_install.InstallPath("a.txt"), "old a");
    m_install.StartServer(locations);
    m_install.StartReader("2.1.0");

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    ASSERT_TRUE(WaitForOutput(*update, kFailure)) << update->Output();
    std::string output = update->Output();
    EXPECT_TRUE(ShowsMessageBox(output, "Update", kFailure)) << output;
    EXPECT_NE(std::string::npos, output.find(NewVersionStatus("2.2.0"))) << output;

    // The small files came whole with their probes and stay staged; nothing
    // is installed.
    EXPECT_EQ(first, ReadBytes(m_install.InstallPath("a.txt.upt")));
    EXPECT_EQ("old a", ReadBytes(m_install.InstallPath("a.txt")));
    EXPECT_FALSE(PathExists(m_install.InstallPath("c.txt")));
    EXPECT_FALSE(PathExists(m_install.InstallPath("b.txt")));
    EXPECT_EQ(1, m_install.RequestCount("/down/c.txt")) << m_install.AccessLog();
    EXPECT_EQ(1, m_install.RequestCount("/down/a.txt")) << m_install.AccessLog();
    // The failure message is shown once.
    EXPECT_EQ(output.find(kFailure), output.rfind(kFailure)) << output;

    ExpectOpenUntilClosed(*update);
    EXPECT_TRUE(m_install.ReaderLogHas("quit 2.1.0"));
    // The reader that was asked to quit comes back once the updater ends.
    EXPECT_TRUE(WaitFor([&] { return m_install.ReaderLogHas("start "); })) << m_install.ReaderLog();
}

// A script's run, with nothing more to read on stdin, cannot close the dialog
// after the failure box: the box is confirmed at once and the dialog closes
// with it, so the run ends by itself with the failure's code and the reader
// that was asked to quit comes back.
TEST_F(UpdateRun, FailureWithInputAtItsEndClosesTheDialogAndEnds)
{
    m_install.SetReply("2.2.0|gone.txt,\r\n");
    m_install.StartServer();
    m_install.StartReader("2.1.0");

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"}, {}, "Update", true, true);
    ExpectEndsWithCode(*update, 1);
    EXPECT_TRUE(ShowsMessageBox(update->Output(), "Update", kFailure)) << update->Output();
    EXPECT_TRUE(m_install.ReaderLogHas("quit 2.1.0"));
    EXPECT_TRUE(WaitFor([&] { return m_install.ReaderLogHas("start "); })) << m_install.ReaderLog();
}

INSTANTIATE_TEST_SUITE_P(SecondOfThree, UpdateRunFailure,
                         ::testing::Values(SecondFileFailure{"NotFound", nullptr},
                                           SecondFileFailure{"NoContentLength",
                                                             "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody"},
                                           SecondFileFailure{"ServerClosesEarly",
                                                             "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n"
                                                             "only the first bytes"}),
                         [](const ::testing::TestParamInfo<SecondFileFailure>& info) { return info.param.label; });

TEST_F(UpdateRun, EmptyFileListStillQuitsAndRestartsTheReader)
{
    m_install.SetReply("2.2.0|\r\n");
    m_install.StartServer();
    m_install.StartReader("2.1.0");

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    ExpectEndsWithCode(*update, 0);

    EXPECT_NE(std::string::npos, update->Output().find(NewVersionStatus("2.2.0"))) << update->Output();
    EXPECT_TRUE(m_install.ReaderLogHas("quit 2.1.0")) << m_install.ReaderLog();
    EXPECT_TRUE(WaitFor([&] { return m_install.ReaderLogHas("start "); })) << m_install.ReaderLog();
    // Only the check went to the server.
    std::string log = m_install.AccessLog();
    EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
}

TEST_F(UpdateRun, ARefusedNameAmongGoodOnesFailsBeforeAnyDownloadAndChangesNothing)
{
    // COM0 is a device on Windows: the file could never be installed, and
    // the update must not be reported as done without it.
    m_install.Serve("a.txt", "new a");
    m_install.Serve("COM0.txt", "device");
    m_install.Serve("b.txt", "new b");
    m_install.SetReply("2.2.0|a.txt,COM0.txt,b.txt,\r\n");
    WriteBytes(m_install.InstallPath("a.txt"), "old a");
    m_install.StartServer();
    m_install.StartReader("2.1.0");
    std::vector<std::string> before = ListTree(m_install.Dir());

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    ASSERT_TRUE(WaitForOutput(*update, kFailure)) << update->Output();
    EXPECT_TRUE(ShowsMessageBox(update->Output(), "Update", kFailure)) << update->Output();
    ExpectOpenUntilClosed(*update);

    // Only the check reached the server, and the installation is as it was.
    std::string log = m_install.AccessLog();
    EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
    EXPECT_EQ(0, m_install.RequestCount("/down/a.txt")) << log;
    EXPECT_EQ("old a", ReadBytes(m_install.InstallPath("a.txt")));
    EXPECT_FALSE(HasStagingFile(m_install.Dir()));
    EXPECT_TRUE(m_install.ReaderLogHas("quit 2.1.0")) << m_install.ReaderLog();
    EXPECT_TRUE(WaitFor([&] { return m_install.ReaderLogHas("start "); })) << m_install.ReaderLog();
    std::vector<std::string> after = ListTree(m_install.Dir());
    after.erase(std::remove(after.begin(), after.end(), "reader.log"), after.end());
    before.erase(std::remove(before.begin(), before.end(), "reader.log"), before.end());
    EXPECT_EQ(before, after);
}

TEST_F(UpdateRun, InstallationWaitsForTheReaderThatIsStillEnding)
{
    // The reader takes two seconds to end after it was asked to quit; the
    // downloads are over long before, and its running executable could not
    // be replaced yet.
    const std::string newReader = ReadBytes(ReaderProgram()) + "\nreader 2.2.0\n";
    m_install.Serve("Quillo.exe", newReader);
    m_install.SetReply("2.2.0|Quillo.exe,\r\n");
    WriteBytes(m_install.InstallPath("reader.slow"), "");
    m_install.StartServer();
    m_install.StartReader("2.1.0");

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    ExpectEndsWithCode(*update, 0);

    EXPECT_EQ(newReader, ReadBytes(m_install.InstallPath("Quillo.exe")));
    EXPECT_FALSE(HasStagingFile(m_install.Dir()));
}

TEST_F(UpdateRun, NamesThatClimbOutOfTheInstallationAreNeitherFetchedNorWritten)
{
    // An absolute name points into this test's own folder, so a faulty run
    // cannot write anywhere else.
    const std::string absolute = m_install.Root() + "/outside/x";
    const std::vector<std::string> climbing = {"..\\evil.txt", "../evil2.txt", "sub\\..\\..\\evil3.txt",
                                               absolute, "\\evil4.txt", "C:x", "C:\\evil5.txt"};
    std::string list;
    for (const std::string& name : climbing) {
        list += name + ",";
        // The server has every file, so a faulty run would really write it:
        // nginx takes a backslash as an ordinary character and resolves "..".
        if (name.find('/') == std::string::npos)
            m_install.Serve(name, "evil");
    }
    WriteBytes(m_install.Root() + "/www/evil2.txt", "evil");
    m_install.Serve("good.txt", "good");
    m_install.SetReply("2.2.0|" + list + "good.txt,\r\n");
    m_install.StartServer();

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    ExpectEndsWithCode(*update, 0);

    EXPECT_EQ("good", ReadBytes(m_install.InstallPath("good.txt")));
    std::string log = m_install.AccessLog();
    for (const char* word : {"evil", "outside", "C:"})
        EXPECT_EQ(std::string::npos, log.find(word)) << word << "\n" << log;
    // Nothing beside the installation, nothing in it but what belongs there.
    EXPECT_FALSE(PathExists(m_install.Root() + "/outside"));
    for (const std::string& name : ListTree(m_install.Root())) {
        if (name.compare(0, 4, "www/") == 0)
            continue;
        EXPECT_EQ(std::string::npos, name.find("evil")) << name;
        EXPECT_EQ(std::string::npos, name.find("C:")) << name;
    }
}

TEST_F(UpdateRun, ModulePathOf260BytesOrMoreIsRefusedWithTheFailureBoxAndTouchesNothing)
{
    m_install.Serve("readme.txt", "new readme");
    m_install.SetReply("2.2.0|readme.txt,\r\n");
    m_install.StartServer();
    // Folders under the installation until the updater's path is well over
    // 259 bytes; a path cut at 259 would name the folder above the last one.
    std::string relative;
    while ((m_install.Dir() + relative).size() < 300)
        relative += std::string(40, 'd') + "/";
    WriteBytes(m_install.InstallPath(relative + "Update"), ReadBytes(UpdateProgram()));
    ASSERT_EQ(0, chmod(m_install.InstallPath(relative + "Update").c_str(), 0755));
    std::vector<std::string> before = ListTree(m_install.Dir());

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"}, {}, relative + "Update");
    ExpectEndsWithCode(*update, 1);

    std::string output = update->Output();
    EXPECT_TRUE(ShowsMessageBox(output, "Update", kFailure)) << output;
    EXPECT_EQ(std::string::npos, output.find(u8"正在检测新版本...")) << "no dialog may open\n" << output;
    EXPECT_EQ("", m_install.AccessLog());
    // Nothing left behind; the reader started again writes its log.
    std::vector<std::string> after = ListTree(m_install.Dir());
    after.erase(std::remove(after.begin(), after.end(), "reader.log"), after.end());
    EXPECT_EQ(before, after);
}

// A check that yields no file list.
struct UnusableCheck {
    const char* label;
    const char* reply;  // nullptr: no server at all
};

void PrintTo(const UnusableCheck& value, std::ostream* stream)
{
    *stream << value.label;
}

class UpdateRunUnusableCheck : public UpdateRun, public ::testing::WithParamInterface<UnusableCheck> {};

TEST_P(UpdateRunUnusableCheck, ShowsTheFailureBoxKeepsTheStatusAndStaysOpen)
{
    const UnusableCheck& check = GetParam();
    if (check.reply != nullptr) {
        m_install.SetReply(check.reply);
        m_install.StartServer();
    }
    m_install.StartReader("2.1.0");

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    ASSERT_TRUE(WaitForOutput(*update, kFailure)) << update->Output();
    std::string output = update->Output();
    EXPECT_TRUE(ShowsMessageBox(output, "Update", kFailure)) << output;
    EXPECT_EQ(std::string::npos, output.find(kNewVersionPrefix)) << output;
    EXPECT_EQ(u8"正在检测新版本...", LastStatus(output)) << output;

    ExpectOpenUntilClosed(*update);
    EXPECT_FALSE(m_install.ReaderLogHas("quit 2.1.0")) << m_install.ReaderLog();
    EXPECT_FALSE(m_install.ReaderLogHas("start ")) << m_install.ReaderLog();
}

INSTANTIATE_TEST_SUITE_P(Replies, UpdateRunUnusableCheck,
                         ::testing::Values(UnusableCheck{"NoSeparator", "2.2.0 Quillo.exe,\r\n"},
                                           UnusableCheck{"EmptyBody", ""},
                                           UnusableCheck{"ServerUnreachable", nullptr}),
                         [](const ::testing::TestParamInfo<UnusableCheck>& info) { return info.param.label; });

TEST_F(UpdateRun, ClosingTheDialogDuringADownloadEndsAtOnceAndInstallsNothing)
{
    // A slow large download; closing comes while its staging file grows.
    m_install.Serve("Big.bin", PatternBytes(4 << 20, 3));
    m_install.Serve("readme.txt", "new readme");
    m_install.SetReply("2.2.0|readme.txt,Big.bin,\r\n");
    WriteBytes(m_install.InstallPath("Bin/Big"), "old big");
    WriteBytes(m_install.InstallPath("readme.txt"), "old readme");
    m_install.StartServer("location = /down/Big.bin { limit_rate 64k; }");
    m_install.StartReader("2.1.0");

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"});
    std::string staging = m_install.InstallPath("Big.bin.upt");
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(staging).size() > 20000; })) << update->Output();
    update->Signal(SIGINT);
    ASSERT_TRUE(update->WaitForEnd(10000)) << update->Output();
    EXPECT_EQ(1, update->ExitCode()) << update->Output();

    // The run really was cut off inside the large file.
    EXPECT_LT(ReadBytes(staging).size(), static_cast<size_t>(4 << 20));
    EXPECT_EQ("old big", ReadBytes(m_install.InstallPath("Bin/Big")));
    EXPECT_EQ("old readme", ReadBytes(m_install.InstallPath("readme.txt")));
    // The person is not left without the reader that was asked to quit.
    EXPECT_TRUE(WaitFor([&] { return m_install.ReaderLogHas("start "); })) << m_install.ReaderLog();
}

TEST_F(UpdateRun, ClosingTheDialogWhileFilesAreReplacedWaitsForTheWholeInstallation)
{
    const std::vector<std::string> names = {"a.txt", "b.txt", "Core.bin", "Config.ini.txt"};
    const std::vector<std::string> targets = {"a.txt", "b.txt", "Bin/Core", "Config.ini"};
    std::string list;
    for (size_t i = 0; i < names.size(); i++) {
        m_install.Serve(names[i], "new " + names[i]);
        WriteBytes(m_install.InstallPath(targets[i]), "old " + names[i]);
        list += names[i] + ",";
    }
    m_install.SetReply("2.2.0|" + list + "\r\n");
    m_install.StartServer();

    // Every move takes 200 ms, so the close comes while files are replaced.
    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"}, {"TOLVANE_TEST_SLOW_MOVE_MS=200"});
    ASSERT_TRUE(WaitFor([&] { return PathExists(m_install.InstallPath("Update.journal")); }))
        << update->Output();
    update->Signal(SIGINT);
    ExpectEndsWithCode(*update, 0);

    for (size_t i = 0; i < names.size(); i++)
        EXPECT_EQ("new " + names[i], ReadBytes(m_install.InstallPath(targets[i]))) << targets[i];
    EXPECT_FALSE(PathExists(m_install.InstallPath("Update.journal")));
    EXPECT_FALSE(HasStagingFile(m_install.Dir()));
}

// What makes the installation fail after every download succeeded.
enum class InstallFault { ReaderStays, HeldFileInBin, ReadOnlyTarget, FileNamedBin, DiskFull };

struct InstallFaultCase {
    const char* label;
    InstallFault fault;
    const char* reason;  // the line of Update.log that names it
    // On a volume without hard links the old files that were backed up
    // before the fault were moved away, and must come back.
    const char* links = "TOLVANE_TEST_NO_HARD_LINKS=0";
};

void PrintTo(const InstallFaultCase& value, std::ostream* stream)
{
    *stream << value.label;
}

class UpdateRunOnDisk : public UpdateRun {
protected:
    // Every file of the installation but the reader's log, with its bytes.
    std::map<std::string, std::string> Snapshot()
    {
        std::map<std::string, std::string> files;
        for (const std::string& name : ListTree(m_install.Dir())) {
            if (name != "reader.log" && name.back() != '/' && name.find(".upt") == std::string::npos)
                files[name] = ReadBytes(m_install.InstallPath(name));
        }
        return files;
    }

    // Puts the installation folder on a file system of its own with little
    // room left beside what is already there.
    void PutInstallationOnSmallDisk(size_t freeBytes)
    {
        std::string dir = m_install.Dir();
        std::map<std::string, std::string> files = Snapshot();
        std::map<std::string, mode_t> modes;
        for (const auto& file : files) {
            struct stat info;
            ASSERT_EQ(0, stat(m_install.InstallPath(file.first).c_str(), &info));
            modes[file.first] = info.st_mode & 07777;
        }
        size_t used = 0;
        for (const auto& file : files)
            used += (file.second.size() + 4095) / 4096 * 4096 + 4096;
        ASSERT_EQ(0, unshare(CLONE_NEWNS)) << "a mount namespace of its own";
        ASSERT_EQ(0, mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr));
        std::string options = "size=" + std::to_string(used + freeBytes);
        ASSERT_EQ(0, mount("tolvane-small", dir.c_str(), "tmpfs", 0, options.c_str())) << options;
        for (const auto& file : files) {
            WriteBytes(m_install.InstallPath(file.first), file.second);
            chmod(m_install.InstallPath(file.first).c_str(), modes[file.first]);
        }
    }
};

class UpdateRunInstallFault : public UpdateRunOnDisk, public ::testing::WithParamInterface<InstallFaultCase> {};

TEST_P(UpdateRunInstallFault, NothingChangesTheBoxShowsTheStagingFilesStayAndTheReaderComesBack)
{
    const InstallFault fault = GetParam().fault;
    const std::string big = PatternBytes(1 << 20, 7);
    m_install.Serve("a.txt", "new a");
    m_install.Serve("Core.bin", "new core");
    m_install.Serve("Skin.plus.txt", "new skin");
    m_install.Serve("Config.ini.txt", "[Info]\r\nVer=2.2.0\r\n");
    m_install.Serve("Big.dat", big);
    m_install.Serve("z.txt", "new z");
    std::string list = "a.txt,Core.bin,Skin.plus.txt,Config.ini.txt,Big.dat,z.txt,";
    WriteBytes(m_install.InstallPath("a.txt"), "old a");
    WriteBytes(m_install.InstallPath("Config.ini"), "[Info]\r\nVer=2.1.0\r\n");
    WriteBytes(m_install.InstallPath("Big.dat"), PatternBytes(1 << 20, 8));
    WriteBytes(m_install.InstallPath("z.txt"), "old z");
    if (fault == InstallFault::FileNamedBin)
        WriteBytes(m_install.InstallPath("Bin"), "a file where the folder must be");
    else
        WriteBytes(m_install.InstallPath("Bin/Core"), "old core");
    if (fault == InstallFault::ReadOnlyTarget)
        chmod(m_install.InstallPath("z.txt").c_str(), 0444);
    if (fault == InstallFault::HeldFileInBin) {
        // A program in Bin\ that keeps running holds its file.
        m_install.Serve("Viewer.bin", ReadBytes(ReaderProgram()) + "\nviewer 2.2.0\n");
        list += "Viewer.bin,";
        WriteBytes(m_install.InstallPath("Bin/reader.hold"), "");
        WriteBytes(m_install.InstallPath("Bin/Viewer"), ReadBytes(ReaderProgram()));
        chmod(m_install.InstallPath("Bin/Viewer").c_str(), 0755);
    }
    if (fault == InstallFault::ReaderStays)
        WriteBytes(m_install.InstallPath("reader.hold"), "");
    // The downloads fit, with less room left than the journal needs.
    if (fault == InstallFault::DiskFull)
        PutInstallationOnSmallDisk((1 << 20) + (48 << 10));
    m_install.SetReply("2.2.0|" + list + "\r\n");
    m_install.StartServer();
    if (fault == InstallFault::HeldFileInBin)
        m_install.StartReader("viewer", "Bin/Viewer");
    m_install.StartReader("2.1.0");
    std::remove(m_install.InstallPath("reader.hold").c_str());
    std::map<std::string, std::string> before = Snapshot();

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"}, {GetParam().links});
    ASSERT_TRUE(WaitForOutput(*update, kFailure)) << update->Output();
    EXPECT_TRUE(ShowsMessageBox(update->Output(), "Update", kFailure)) << update->Output();

    EXPECT_EQ(before, Snapshot());
    EXPECT_FALSE(PathExists(m_install.InstallPath("Plus")));
    EXPECT_FALSE(PathExists(m_install.InstallPath("Update.journal")));
    for (const char* name : {"a.txt", "Core.bin", "Skin.plus.txt", "Config.ini.txt", "Big.dat", "z.txt"})
        EXPECT_TRUE(PathExists(m_install.InstallPath(std::string(name) + ".upt"))) << name;
    EXPECT_EQ(big, ReadBytes(m_install.InstallPath("Big.dat.upt")));

    std::string log = ReadBytes(m_install.InstallPath("Update.log"));
    EXPECT_NE(std::string::npos, log.find(GetParam().reason)) << log;
    EXPECT_NE(std::string::npos, log.find("result: failed")) << log;

    ExpectOpenUntilClosed(*update);
    if (fault == InstallFault::ReaderStays) {
        // It still runs, so it is not started a second time.
        EXPECT_FALSE(m_install.ReaderLogHas("start ")) << m_install.ReaderLog();
    } else {
        EXPECT_TRUE(WaitFor([&] { return m_install.ReaderLogHas("start "); })) << m_install.ReaderLog();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UpdateRunInstallFault,
    ::testing::Values(InstallFaultCase{"ReaderStays", InstallFault::ReaderStays,
                                       "result: failed, the reader did not quit"},
                      InstallFaultCase{"HeldFileInBin", InstallFault::HeldFileInBin,
                                       "Bin\\Viewer: held by another program (error 32)"},
                      InstallFaultCase{"HeldFileInBinNoHardLinks", InstallFault::HeldFileInBin,
                                       "Bin\\Viewer: held by another program (error 32)", "TOLVANE_TEST_NO_HARD_LINKS=1"},
                      InstallFaultCase{"ReadOnlyTarget", InstallFault::ReadOnlyTarget,
                                       "install\\z.txt is a folder or read-only"},
                      InstallFaultCase{"FileNamedBin", InstallFault::FileNamedBin,
                                       "install\\Bin\\: a file of that name is in the way"},
                      InstallFaultCase{"DiskFull", InstallFault::DiskFull,
                                       "install failed: no room for the journal: the disk is full (error 112)"}),
    [](const ::testing::TestParamInfo<InstallFaultCase>& info) { return info.param.label; });

// A replacement needs no room for its backups: the old file is kept under a
// second name, or moved away where the volume has no hard links. Room for
// the old file's copy (1 MiB) would not be there.
class UpdateRunSmallDisk : public UpdateRunOnDisk, public ::testing::WithParamInterface<const char*> {};

TEST_P(UpdateRunSmallDisk, ReplacingALargeFileNeedsNoRoomForItsBackup)
{
    const std::string big = PatternBytes(1 << 20, 7);
    m_install.Serve("Big.dat", big);
    m_install.Serve("a.txt", "new a");
    WriteBytes(m_install.InstallPath("Big.dat"), PatternBytes(1 << 20, 8));
    WriteBytes(m_install.InstallPath("a.txt"), "old a");
    PutInstallationOnSmallDisk((1 << 20) + (256 << 10));
    m_install.SetReply("2.2.0|Big.dat,a.txt,\r\n");
    m_install.StartServer();
    std::vector<std::string> before = ListTree(m_install.Dir());

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"}, {GetParam()});
    ExpectEndsWithCode(*update, 0);
    EXPECT_EQ(big, ReadBytes(m_install.InstallPath("Big.dat")));
    EXPECT_EQ("new a", ReadBytes(m_install.InstallPath("a.txt")));
    // Nothing left behind; the reader started again writes its log.
    std::vector<std::string> after = ListTree(m_install.Dir());
    after.erase(std::remove(after.begin(), after.end(), "reader.log"), after.end());
    EXPECT_EQ(before, after);
}

// With hard links, and on a volume without them.
INSTANTIATE_TEST_SUITE_P(Volumes, UpdateRunSmallDisk,
                         ::testing::Values("TOLVANE_TEST_NO_HARD_LINKS=0", "TOLVANE_TEST_NO_HARD_LINKS=1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "HardLinks" : "NoHardLinks");
                         });

// Where the version text comes from, and what it reaches.
struct VersionSource {
    const char* label;
    std::vector<std::string> arguments;
    const char* configuredVersion;  // Config.ini [Info] Ver, or nullptr for no file
    std::string expectedTitle;  // the reader asked to quit: "Tolvane " + this
    std::string otherTitle;  // a reader that must be left alone
    std::string expectedQuery;  // what follows "ver=" in the logged request line
};

void PrintTo(const VersionSource& value, std::ostream* stream)
{
    *stream << value.label;
}

class UpdateRunVersion : public UpdateRun, public ::testing::WithParamInterface<VersionSource> {};

TEST_P(UpdateRunVersion, VersionTextReachesTheCheckAndTheReaderExactly)
{
    const VersionSource& source = GetParam();
    if (source.configuredVersion != nullptr)
        WriteBytes(m_install.InstallPath("Config.ini"), std::string("[Info]\r\nVer=") + source.configuredVersion +
                                                            "\r\n");
    m_install.SetReply("2.2.0|\r\n");
    m_install.StartServer();
    m_install.StartReader(source.expectedTitle, "expected/Quillo.exe");
    m_install.StartReader(source.otherTitle, "other/Quillo.exe");

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate(source.arguments);
    ExpectEndsWithCode(*update, 0);

    EXPECT_TRUE(m_install.ReaderLogHas("quit " + source.expectedTitle, "expected/"))
        << m_install.ReaderLog("expected/");
    EXPECT_FALSE(m_install.ReaderLogHas("quit " + source.otherTitle, "other/")) << m_install.ReaderLog("other/");
    std::string log = m_install.AccessLog();
    EXPECT_NE(std::string::npos, log.find("\"GET /down/update.asp?ver=" + source.expectedQuery + " HTTP/1.1\""))
        << log;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, UpdateRunVersion,
    // The internet session drops a URL's trailing blanks, as WinInet does;
    // the window title keeps it.
    ::testing::Values(VersionSource{"TrailingBlankKept", {"2.1.0 "}, nullptr, "2.1.0 ", "2.1.0", "2.1.0"},
                      VersionSource{"ConfiguredWithoutArgument", {}, "2.0.3", "2.0.3", "2.1.0", "2.0.3"},
                      VersionSource{"ArgumentBeatsConfiguration", {"2.1.0"}, "2.0.3", "2.1.0", "2.0.3", "2.1.0"}),
    [](const ::testing::TestParamInfo<VersionSource>& info) { return info.param.label; });

}  // namespace
