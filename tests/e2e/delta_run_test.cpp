// Whole runs of the real Update program where the release offers a delta
// for a large file: made from the installed copy where that is the delta's
// base, and fetched whole, in the same run, wherever the delta cannot give
// the file. The deltas are made by xdelta3, as the release tool makes them.
#include "tests/e2e/Installation.h"
#include "tests/e2e/TerminalOutput.h"
#include "tests/support/Command.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const size_t kMiB = 1024 * 1024;

std::string Sha256Of(const std::string& path)
{
    return CommandOutput("sha256sum '" + path + "'").substr(0, 64);
}

// What the served delta is, as each case makes it.
enum class Served {
    TheDelta,
    Missing,  // the delta's request gets 404
    Damaged,  // cut short, and listed so
    OtherResult,  // a sound delta to other bytes, and listed so
    Unlisted,  // of the listed length, but not the listed bytes
};

struct DeltaCase {
    const char* name;
    bool bSigned;
    Served served;
    bool bBaseEdited;  // the installed copy is not the delta's base
    const char* reason;  // in the run's output when the whole file is fetched
};

class DeltaRun : public ::testing::TestWithParam<DeltaCase> {
protected:
    // base is installed as Big.dat; the release has next, and offers the
    // delta from base to next.
    void SetUp() override
    {
        m_base = PatternBytes(4 * kMiB, 11);
        m_next = m_base;
        for (size_t i = 0; i < 64 * 1024; i++)
            m_next[2 * kMiB + i] = static_cast<char>(i * 7);
        m_next += "appended";
    }

    // The xdelta3 delta from the bytes in `from` to those in `to`.
    std::string MakeDelta(const std::string& from, const std::string& to)
    {
        std::string scratch = m_install.Root() + "/delta-";
        WriteBytes(scratch + "from", from);
        WriteBytes(scratch + "to", to);
        CommandOutput("xdelta3 -e -f -S none -A -n -B " + std::to_string(from.size()) + " -s '" + scratch + "from' '" +
                      scratch + "to' '" + scratch + "out'");
        return ReadBytes(scratch + "out");
    }

    // The check's reply for Big.dat and the offered delta, signed with the
    // test key or in the unsigned form with the same elements.
    std::string Reply(bool bSigned, const std::string& listedDelta)
    {
        std::string served = m_install.Root() + "/www/down/";
        std::string offer = "Big.dat:" + m_strDeltaName + ":" + std::to_string(m_base.size()) + ":" +
                            Sha256Of(m_install.InstallPath("Big.dat.base"));
        std::string deltaFile = m_install.Root() + "/listed-delta";
        WriteBytes(deltaFile, listedDelta);
        std::string elements = "2.2.0|Big.dat," + offer + ",|" + Sha256Of(served + "Big.dat") + "," +
                               Sha256Of(deltaFile) + ",|" + std::to_string(m_next.size()) + "," +
                               std::to_string(listedDelta.size()) + ",|4|2.1.0||";
        return bSigned ? SignWithTestKey(elements, m_install.Root() + "/signed-message") : elements + "\r\n";
    }

    std::string m_base;
    std::string m_next;
    const std::string m_strDeltaName = "Big.dat.0123456789abcdef.fedcba9876543210.upd";
    Installation m_install;
};

TEST_P(DeltaRun, InstallsTheReleaseBytesFromTheDeltaOrTheWholeFile)
{
    const DeltaCase& c = GetParam();
    if (c.bSigned)
        m_install.UseUpdateProgram(UpdateSignedProgram());
    WriteBytes(m_install.InstallPath("Big.dat.base"), m_base);
    std::string installed = m_base;
    if (c.bBaseEdited)
        installed[100] ^= 0x20;
    WriteBytes(m_install.InstallPath("Big.dat"), installed);
    m_install.Serve("Big.dat", m_next);

    // The release lists the delta it made; the server may hold another.
    std::string listed = MakeDelta(m_base, m_next);
    std::string served = listed;
    if (c.served == Served::Damaged)
        listed = served = listed.substr(0, listed.size() - 10);
    if (c.served == Served::OtherResult) {
        std::string other = m_next;
        other[3 * kMiB] ^= 0x01;
        listed = served = MakeDelta(m_base, other);
    }
    if (c.served == Served::Unlisted)
        served[served.size() / 2] ^= 0x01;
    if (c.served != Served::Missing)
        m_install.Serve(m_strDeltaName, served);
    m_install.SetReply(Reply(c.bSigned, listed));
    m_install.StartServer();
    std::remove(m_install.InstallPath("Big.dat.base").c_str());

    std::unique_ptr<ChildProcess> update = m_install.StartUpdate({"2.1.0"}, {}, "Update", true, true);
    ASSERT_TRUE(update->WaitForEnd(60000)) << update->Output();
    EXPECT_EQ(0, update->ExitCode()) << update->Output();
    EXPECT_TRUE(ReadBytes(m_install.InstallPath("Big.dat")) == m_next);
    for (const std::string& name : ListTree(m_install.Dir()))
        EXPECT_EQ(std::string::npos, name.find(".up")) << name << " was left behind";

    bool bWhole = c.reason != nullptr;
    EXPECT_EQ(c.bBaseEdited ? 0 : 1, m_install.RequestCount("/down/" + m_strDeltaName)) << m_install.AccessLog();
    EXPECT_EQ(bWhole ? 1 : 0, m_install.RequestCount("/down/Big.dat")) << m_install.AccessLog();
    // The bar counts the bytes fetched: the delta, and the whole file after it
    // where it did not serve.
    size_t fetched = (c.bBaseEdited || c.served == Served::Missing ? 0 : served.size()) + (bWhole ? m_next.size() : 0);
    EXPECT_EQ(static_cast<int>(fetched >> 10), ParseProgress(update->Output()).nUpper) << update->Output();
    if (bWhole)
        EXPECT_NE(std::string::npos, update->Output().find(c.reason)) << update->Output();
    EXPECT_EQ("", m_install.SanitizerReports());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeltaRun,
    ::testing::Values(
        DeltaCase{"Unsigned", false, Served::TheDelta, false, nullptr},
        DeltaCase{"Signed", true, Served::TheDelta, false, nullptr},
        DeltaCase{"InstalledFileEdited", false, Served::TheDelta, true, "is not the base of its delta"},
        DeltaCase{"SignedInstalledFileEdited", true, Served::TheDelta, true, "is not the base of its delta"},
        DeltaCase{"DeltaMissing", false, Served::Missing, false, "the delta could not be downloaded"},
        DeltaCase{"DeltaDamaged", false, Served::Damaged, false, "the delta is damaged"},
        DeltaCase{"DeltaToOtherBytes", false, Served::OtherResult, false, "Big.dat does not match its listed digest"},
        DeltaCase{"SignedDeltaToOtherBytes", true, Served::OtherResult, false,
                  "Big.dat does not match its listed digest"},
        DeltaCase{"SignedDeltaNotTheSignedOne", true, Served::Unlisted, false,
                  ".upd does not match its listed digest"}),
    [](const ::testing::TestParamInfo<DeltaCase>& info) { return std::string(info.param.name); });

}  // namespace
