// A cut download resumes: against nginx, which honours Range and If-Range,
// through a relay that cuts each connection after a set number of bytes; and
// against scripted peers for the replies that must not be joined to a part.
#include "net/DownloadFile.h"

#include "platform/posix/seams.h"
#include "tests/net/NetTestFiles.h"
#include "tests/support/CuttingRelay.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ProgressWindow.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

const long long kMiB = 1024 * 1024;

// Keeps the point in memory, as a staging file's record keeps it on disk.
class MemoryRecord : public CResumeRecord {
public:
    bool Load(CResumePoint& point) override
    {
        if (m_bHeld)
            point = m_point;
        return m_bHeld;
    }
    void Keep(const CResumePoint& point) override
    {
        m_point = point;
        m_bHeld = true;
    }
    void Forget() override { m_bHeld = false; }

    CResumePoint m_point;
    bool m_bHeld = false;
};

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
        count++;
    return count;
}

// The waits between resumes last a millisecond here.
class Resume : public testing::Test {
protected:
    void SetUp() override
    {
        TolvaneSetLongSleepMs(1);
        m_pState->m_hProgress = m_progress.Handle();
    }
    void TearDown() override { TolvaneSetLongSleepMs(0); }

    int Fetch(const std::string& url, CResumeRecord* pRecord = nullptr, LONG nExpectedSize = -1)
    {
        return DownloadFile(CString(url.c_str()), &m_pState->m_nDownloaded, CString(m_folder.WindowsPath("f.upt").c_str()),
                            m_pState.get(), nExpectedSize, 0xFFFFFFFF, pRecord);
    }
    std::string Local() const { return ReadWholeFile(m_folder.Path("f.upt")); }

    // nginx serving big.bin behind the relay. Its small send buffer keeps
    // what it counts as sent close to what went past the cut, as on a real
    // link, where the buffers are far smaller than a loopback's.
    void Serve(const std::string& bytes, std::vector<long long> limits, const std::string& extra = "")
    {
        WriteWholeFile(m_root.Path("big.bin"), bytes);
        m_pOrigin = std::make_unique<NginxServer>(TestAddress("origin"), m_root.Path(""), extra, " sndbuf=64k");
        m_pRelay = std::make_unique<CuttingRelay>(TestAddress(), TestAddress("origin"), std::move(limits));
    }

    TemporaryFolder m_folder;
    TemporaryFolder m_root;
    ProgressWindow m_progress;
    std::unique_ptr<CTransferProgress> m_pState = std::make_unique<CTransferProgress>();
    std::unique_ptr<NginxServer> m_pOrigin;
    std::unique_ptr<CuttingRelay> m_pRelay;
};

struct CutCase {
    const char* name;
    size_t size;
    std::vector<long long> limits;
    std::string extra;  // nginx configuration
    size_t requests;
    size_t ranged;  // requests that nginx answered with 206
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

class CutTransfer : public Resume, public testing::WithParamInterface<CutCase> {};

TEST_P(CutTransfer, EndsWithTheWholeFileCountedOnce)
{
    const CutCase& c = GetParam();
    std::string bytes = PatternBytes(c.size, 27);
    Serve(bytes, c.limits, c.extra);
    ASSERT_EQ(Fetch(m_pRelay->Url("/big.bin")), 0) << m_pOrigin->SentLog();
    EXPECT_TRUE(Local() == bytes);
    EXPECT_EQ(m_pState->m_nDownloaded, static_cast<LONG>(c.size));
    EXPECT_EQ(m_pRelay->Connections(), c.requests);
    long long sent = m_pOrigin->BytesSent(c.requests);
    std::string log = m_pOrigin->SentLog();
    EXPECT_EQ(Count(log, "\n206 "), c.ranged) << log;
    // Every resume names the first reply's ETag.
    EXPECT_EQ(Count(log, "\"bytes="), c.requests - 1) << log;
    EXPECT_EQ(Count(log, "\"\\x22"), c.requests - 1) << log;
    // Each resume asks only for the rest; past each cut nginx also counts
    // what its socket had taken on but the relay never passed on, up to the
    // socket buffers of the path (some 200 KiB here).
    if (c.ranged == c.requests - 1) {
        EXPECT_LE(sent, static_cast<long long>(c.size + c.ranged * 256 * 1024)) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DownloadFile, CutTransfer,
    testing::Values(CutCase{"CutOnce", 3 * kMiB, {kMiB + 777, CuttingRelay::kNever}, "", 2, 1},
                    CutCase{"CutEveryMiBAndAHalf", 5 * kMiB, {3 * kMiB / 2}, "", 4, 3},
                    CutCase{"CutOnceByAServerThatIgnoresRanges", 3 * kMiB, {kMiB + 777, CuttingRelay::kNever},
                            "max_ranges 0;", 2, 0}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// A first call that is cut and whose resume finds no server, then a second
// call with the record the first kept.
struct LaterCase {
    const char* name;
    bool bChanged;  // the file changes on the server in between
};

class LaterCall : public Resume, public testing::WithParamInterface<LaterCase> {};

TEST_P(LaterCall, AsksForTheRestOfTheSameFileOnly)
{
    std::string first = PatternBytes(3 * kMiB, 1);
    Serve(first, {2 * kMiB + 500, 0});
    MemoryRecord record;
    EXPECT_EQ(Fetch(m_pRelay->Url("/big.bin"), &record), -1);
    ASSERT_TRUE(record.m_bHeld);
    EXPECT_GE(record.m_point.m_dwGood, 2 * kMiB);
    EXPECT_EQ(record.m_point.m_dwTotal, 3 * kMiB);
    EXPECT_EQ(record.m_point.m_szValidator[0], '"');

    std::string second = GetParam().bChanged ? PatternBytes(3 * kMiB + 5, 2) : first;
    if (GetParam().bChanged) {
        WriteWholeFile(m_root.Path("big.bin"), second);
        std::string touch = "touch -d '2001-01-01' '" + m_root.Path("big.bin") + "'";
        ASSERT_EQ(system(touch.c_str()), 0);
    }
    m_pRelay->SetLimits({CuttingRelay::kNever});
    DWORD dwGood = record.m_point.m_dwGood;
    long long before = m_pOrigin->BytesSent(2);
    m_pState->m_nDownloaded = 0;
    ASSERT_EQ(Fetch(m_pRelay->Url("/big.bin"), &record), 0);
    EXPECT_TRUE(Local() == second);
    EXPECT_FALSE(record.m_bHeld);
    EXPECT_EQ(record.m_bResumed, !GetParam().bChanged);
    EXPECT_EQ(m_pState->m_nDownloaded, static_cast<LONG>(second.size()));
    long long sent = m_pOrigin->BytesSent(3) - before;
    if (GetParam().bChanged)
        EXPECT_GT(sent, static_cast<long long>(second.size()));
    else
        EXPECT_LT(sent, static_cast<long long>(second.size() - dwGood) + 1024);
}

INSTANTIATE_TEST_SUITE_P(DownloadFile, LaterCall, testing::Values(LaterCase{"SameFile", false}, LaterCase{"ChangedFile", true}),
                         [](const testing::TestParamInfo<LaterCase>& info) { return std::string(info.param.name); });

std::string Header(const std::string& status, const std::string& fields)
{
    return "HTTP/1.1 " + status + "\r\n" + fields + "\r\n";
}

const std::string kFirst = Header("200 OK", "ETag: \"a\"\r\nContent-Length: 20000\r\n");

std::string Partial(size_t from, const std::string& range = "")
{
    std::string name = range.empty() ? "bytes " + std::to_string(from) + "-19999/20000" : range;
    return Header("206 Partial Content",
                  "Content-Range: " + name + "\r\nContent-Length: " + std::to_string(20000 - from) + "\r\n");
}

struct RefusalCase {
    const char* name;
    std::vector<ServerScript> scripts;
    size_t connections;
    LONG counted;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResumeRefusal : public Resume, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ResumeRefusal, FailsAfterTheConnectionsItMayTake)
{
    const RefusalCase& c = GetParam();
    ScriptedServer server(TestAddress(), c.scripts);
    EXPECT_EQ(Fetch(server.Url("/f")), -1);
    EXPECT_TRUE(server.WaitUntilDone(c.connections));
    EXPECT_EQ(server.ConnectionCount(), c.connections);
    EXPECT_EQ(m_pState->m_nDownloaded, c.counted);
    std::vector<ServerConnection> connections = server.Connections();
    if (connections.size() > 1) {
        EXPECT_NE(connections[1].request.find("Connection:Keep-Alive\r\nRange:bytes=1000-\r\nIf-Range:\"a\"\r\n\r\n"),
                  std::string::npos)
            << connections[1].request;
    }
}

std::vector<ServerScript> FiveResumesOfAThousandBytes()
{
    std::vector<ServerScript> scripts = {ServerScript().Send(kFirst).SendBody(1000).Close()};
    for (size_t i = 1; i <= 6; i++)
        scripts.push_back(ServerScript().Send(Partial(1000 * i)).SendBody(1000).Close());
    return scripts;
}

INSTANTIATE_TEST_SUITE_P(
    DownloadFile, ResumeRefusal,
    testing::Values(
        RefusalCase{"WithoutValidator",
                    {ServerScript().Send(Header("200 OK", "Content-Length: 20000\r\n")).SendBody(1000).Close()}, 1, 1000},
        RefusalCase{"WithAWeakETagOnly",
                    {ServerScript().Send(Header("200 OK", "ETag: W/\"a\"\r\nContent-Length: 20000\r\n")).SendBody(1000).Close()},
                    1,
                    1000},
        RefusalCase{"CutBeforeTheFirstBodyByte", {ServerScript().Send(kFirst).Close()}, 1, 0},
        RefusalCase{"PartialReplyFromAnotherByte",
                    {ServerScript().Send(kFirst).SendBody(1000).Close(), ServerScript().Send(Partial(0)).SendBody(20000)},
                    2,
                    1000},
        RefusalCase{"PartialReplyOfAnotherLength",
                    {ServerScript().Send(kFirst).SendBody(1000).Close(),
                     ServerScript().Send(Partial(1000, "bytes 1000-29999/30000")).SendBody(19000)},
                    2,
                    1000},
        RefusalCase{"ResumeRefusedByTheServer",
                    {ServerScript().Send(kFirst).SendBody(1000).Close(),
                     ServerScript().Send(Header("416 Range Not Satisfiable", "Content-Length: 0\r\n"))},
                    2,
                    1000},
        RefusalCase{"ResumeThatBringsNothing",
                    {ServerScript().Send(kFirst).SendBody(1000).Close(), ServerScript().Send(Partial(1000)).Close()},
                    2,
                    1000},
        RefusalCase{"FiveResumesWithoutAMebibyteOfProgress", FiveResumesOfAThousandBytes(), 6, 6000}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
