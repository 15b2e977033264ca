#include "net/DownloadFile.h"

#include "net/ConnectionPool.h"

#include "platform/posix/seams.h"
#include "tests/net/NetTestFiles.h"
#include "tests/support/ProgressWindow.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::atomic<DWORD> g_dwNow{0};

DWORD FakeTickCount()
{
    return g_dwNow;
}

std::string Reply(const std::string& fields)
{
    return "HTTP/1.1 200 OK\r\n" + fields + "\r\n";
}

std::string ReplyWithLength(size_t length)
{
    return Reply("Content-Length: " + std::to_string(length) + "\r\n");
}

// A reply header of exactly headerLength bytes that states the length.
std::string PaddedReplyWithLength(size_t headerLength, size_t length)
{
    std::string start = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\nX-Fill: ";
    return start + std::string(headerLength - start.size() - 4, 'f') + "\r\n\r\n";
}

const std::string kChunkedReply = Reply("Transfer-Encoding: chunked\r\n");

// The body in chunks of the given sizes, taken in turn, then the last chunk.
std::string Chunked(const std::string& body, std::vector<size_t> sizes)
{
    std::string bytes;
    size_t next = 0;
    for (size_t pos = 0; pos < body.size(); next = (next + 1) % sizes.size()) {
        size_t count = std::min(sizes[next], body.size() - pos);
        char size[32];
        snprintf(size, sizeof size, "%zx", count);
        bytes += size + std::string("\r\n") + body.substr(pos, count) + "\r\n";
        pos += count;
    }
    return bytes + "0\r\n\r\n";
}

// Position the bar holds before a download, so a download that sends no
// PBM_SETPOS leaves it visible.
const int kUntouched = 77;

// The dialog's part in a download: the shared state with a real progress
// bar on a thread that pumps messages, and a clock that the test sets.
class Download : public testing::Test {
protected:
    void SetUp() override
    {
        m_pState = new CTransferProgress;
        m_pState->m_hProgress = m_progress.Handle();
        m_progress.SetPosition(kUntouched);
        g_dwNow = 0;
        TolvaneSetTickCountHook(&FakeTickCount);
    }

    void TearDown() override
    {
        TolvaneSetTickCountHook(nullptr);
        TolvaneSetFileFault(TOLVANE_FAULT_WRITE_FILE, 0, 0, false);
        delete m_pState;
        // As at the end of a run.
        RunConnectionPool().Empty();
    }

    int Fetch(const std::string& url, const std::string& name = "file.upt")
    {
        return DownloadFile(CString(url.c_str()), &m_pState->m_nDownloaded,
                            CString(m_folder.WindowsPath(name).c_str()), m_pState);
    }

    std::string Local(const std::string& name = "file.upt") const { return m_folder.Path(name); }

    TemporaryFolder m_folder;
    ProgressWindow m_progress;
    CTransferProgress* m_pState = nullptr;
};

struct FailureCase {
    const char* name;
    ServerScript script;
    bool fileOpened;
    size_t bytesKept;  // of PatternBytes, when the file was opened
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadFailure : public Download, public testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailure, GivesMinusOneAndKeepsWhatArrived)
{
    const FailureCase& c = GetParam();
    ScriptedServer server(TestAddress(), c.script);
    m_pState->m_nDownloaded = 3;
    EXPECT_EQ(Fetch(server.Url("/down/Reader.bin")), -1);
    EXPECT_EQ(FileExists(Local()), c.fileOpened);
    if (c.fileOpened) {
        EXPECT_EQ(ReadWholeFile(Local()), PatternBytes(c.bytesKept));
    }
    EXPECT_EQ(m_pState->m_nDownloaded, static_cast<LONG>(3 + c.bytesKept));
}

INSTANTIATE_TEST_SUITE_P(
    DownloadFile, DownloadFailure,
    testing::Values(
        FailureCase{"HeaderCutShort", ServerScript().Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"), false, 0},
        FailureCase{"HeaderWithoutEndIn16384", ServerScript().Send(std::string(17000, 'h')), false, 0},
        FailureCase{"HeaderOneByteBeyond16384", ServerScript().Send(PaddedReplyWithLength(16385, 4) + "body"), false,
                    0},
        FailureCase{"ClosedBeforeAnyByte", ServerScript().Close(), false, 0},
        FailureCase{"NoContentLength", ServerScript().Send(Reply("Server: x\r\n") + "body"), false, 0},
        FailureCase{"RelativeLocationWithoutLength",
                    ServerScript().Send("HTTP/1.1 200 OK\r\nLocation: /other\r\n\r\n"), false, 0},
        FailureCase{"ErrorStatus", ServerScript().Send("HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nerror"),
                    false, 0},
        FailureCase{"TooLongContentLength",
                    ServerScript().Send(Reply("Content-Length: " + std::string(30, '0') + "10\r\n") + "0123456789"),
                    false, 0},
        FailureCase{"TooLongLocation",
                    ServerScript().Send(Reply("Location: http://" + std::string(249, 'a') + "\r\nContent-Length: 1\r\n") +
                                        "x"),
                    false, 0},
        FailureCase{"ClosedAfterHalfTheBody", ServerScript().Send(ReplyWithLength(20000)).SendBody(10000), true,
                    10000},
        FailureCase{"OtherTransferCoding",
                    ServerScript().Send(Reply("Transfer-Encoding: gzip, chunked\r\n") + Chunked("abc", {3})), false, 0},
        FailureCase{"ChunkedCutInsideAChunk",
                    ServerScript().Send(kChunkedReply + "3000\r\n" + PatternBytes(5000)).Close(), true, 5000},
        FailureCase{"ChunkedCutBeforeTheLastChunk",
                    // Every chunk but the last one (720 bytes of framing and data).
                    ServerScript().Send(kChunkedReply + Chunked(PatternBytes(700), {300}).substr(0, 720)).Close(),
                    true, 700},
        FailureCase{"ChunkedBadSizeLine",
                    ServerScript().Send(kChunkedReply + "4\r\n" + PatternBytes(4) + "\r\n4x\r\nmore\r\n0\r\n\r\n"),
                    true, 4},
        FailureCase{"ChunkedHugeSize",
                    ServerScript().Send(kChunkedReply + "100000000\r\n" + PatternBytes(100)).SilenceUntilEnd(), true, 0},
        FailureCase{"ChunkedEndlessSizeLine",
                    ServerScript().Send(kChunkedReply + std::string(300, '0')).SilenceUntilEnd(), true, 0}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The two time-outs take 10 s each by design.
TEST_F(Download, FailsWhenTheServerFallsSilentInTheBody)
{
    ScriptedServer server(TestAddress(), ServerScript().Send(ReplyWithLength(20000)).SendBody(5000).SilenceUntilEnd());
    EXPECT_EQ(Fetch(server.Url("/f")), -1);
    EXPECT_EQ(ReadWholeFile(Local()), PatternBytes(5000));
    EXPECT_EQ(m_pState->m_nDownloaded, 5000);
}

TEST_F(Download, FailsWithoutOpeningTheFileWhenTheServerNeverAnswers)
{
    ScriptedServer server(TestAddress(), ServerScript().SilenceUntilEnd());
    EXPECT_EQ(Fetch(server.Url("/f")), -1);
    EXPECT_FALSE(FileExists(Local()));
}

TEST_F(Download, FailsWithoutAServerOrWithARejectedUrl)
{
    EXPECT_EQ(Fetch("http://" + TestAddress() + "/f"), -1);
    EXPECT_EQ(Fetch("not a url"), -1);
    EXPECT_FALSE(FileExists(Local()));
}

TEST_F(Download, FailsWhenTheLocalFileCannotBeOpened)
{
    // Run as root, permission bits stop nothing; a regular file where a
    // folder should be does.
    WriteWholeFile(Local("plain"), "x");
    ScriptedServer server(TestAddress(), ServerScript().Send(ReplyWithLength(4)).SendBody(4));
    EXPECT_EQ(Fetch(server.Url("/f"), "plain/file.upt"), -1);
    ASSERT_TRUE(server.WaitUntilDone(1));
    EXPECT_TRUE(server.Connections()[0].requestComplete);
    EXPECT_EQ(m_pState->m_nDownloaded, 0);
}

TEST_F(Download, FailsWhenWritingFailsAndKeepsTheWrittenBlocks)
{
    ScriptedServer server(TestAddress(),
                          ServerScript().Send(ReplyWithLength(30000)).SendInPackets(PatternBytes(30000), 10240, 50));
    TolvaneSetFileFault(TOLVANE_FAULT_WRITE_FILE, 2, ERROR_DISK_FULL, false);
    EXPECT_EQ(Fetch(server.Url("/f")), -1);
    EXPECT_EQ(ReadWholeFile(Local()), PatternBytes(10240));
    EXPECT_EQ(m_pState->m_nDownloaded, 10240);
}

struct SuccessCase {
    const char* name;
    ServerScript script;
    size_t bodySize;
};

void PrintTo(const SuccessCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadSuccess : public Download, public testing::WithParamInterface<SuccessCase> {};

TEST_P(DownloadSuccess, SavesExactlyTheBodyAndCountsIt)
{
    const SuccessCase& c = GetParam();
    WriteWholeFile(Local(), std::string(40000, 'o'));  // an older, longer file of that name
    ScriptedServer server(TestAddress(), c.script);
    m_pState->m_nDownloaded = 100;
    EXPECT_EQ(Fetch(server.Url("/down/Reader.bin")), 0);
    EXPECT_EQ(ReadWholeFile(Local()), PatternBytes(c.bodySize));
    EXPECT_EQ(m_pState->m_nDownloaded, static_cast<LONG>(100 + c.bodySize));
    EXPECT_EQ(m_progress.Position(), kUntouched);  // no time has passed
}

INSTANTIATE_TEST_SUITE_P(
    DownloadFile, DownloadSuccess,
    testing::Values(
        SuccessCase{"EmptyByContentLengthZero", ServerScript().Send(ReplyWithLength(0)).SilenceUntilEnd(), 0},
        SuccessCase{"ExactlyOneBlock", ServerScript().Send(ReplyWithLength(10240) + PatternBytes(10240)), 10240},
        SuccessCase{"ManySmallPackets", ServerScript().Send(ReplyWithLength(30001)).SendInPackets(PatternBytes(30001), 1000, 1),
                    30001},
        SuccessCase{"HeaderInPacketsBodyAtOnce",
                    ServerScript().SendInPackets(ReplyWithLength(25000), 3, 1).SendBody(25000), 25000},
        SuccessCase{"NothingBeyondTheLength", ServerScript().Send(ReplyWithLength(10) + PatternBytes(10) + "surplus"),
                    10},
        SuccessCase{"OtherSuccessStatus",
                    ServerScript().Send("HTTP/1.1 203 Non-Authoritative\r\nContent-Length: 9\r\n\r\n").SendBody(9), 9},
        SuccessCase{"HeaderOf16384Bytes", ServerScript().Send(PaddedReplyWithLength(16384, 5000)).SendBody(5000), 5000},
        SuccessCase{"LengthAfter16000BytesOfFields",
                    ServerScript().Send(Reply("X-Fill: " + std::string(16000, 'f') + "\r\nContent-Length: 5000\r\n")).SendBody(5000),
                    5000},
        // The server keeps the connection open after the last chunk.
        SuccessCase{"ChunkedInOddPackets",
                    ServerScript()
                        .SendInPackets(kChunkedReply + Chunked(PatternBytes(3001), {1, 700, 13, 2048}), 7, 1)
                        .SilenceUntilEnd(),
                    3001},
        SuccessCase{"ChunkedLargerThanTheBlock",
                    ServerScript().Send(kChunkedReply + Chunked(PatternBytes(25000), {10241, 20000})).SilenceUntilEnd(),
                    25000},
        SuccessCase{"ChunkedWithExtensionsAndTrailer",
                    ServerScript().Send(kChunkedReply + "000A;name=value\r\n" + PatternBytes(10) +
                                        "\r\n0\r\nX-Digest: abc\r\n\r\nsurplus"),
                    10},
        SuccessCase{"ChunkedBeatsALengthBesideIt",
                    ServerScript().Send(Reply("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n") +
                                        Chunked(PatternBytes(4000), {1000})),
                    4000},
        SuccessCase{"ChunkedEmpty", ServerScript().Send(kChunkedReply + "0\r\n\r\n").SilenceUntilEnd(), 0}),
    [](const testing::TestParamInfo<SuccessCase>& info) { return std::string(info.param.name); });

// Only decoded bytes count: with the framing, 10240 body bytes would pass
// the 10240 of the progress rule.
TEST_F(Download, ChunkedBodyCountsOnlyItsDecodedBytes)
{
    m_pState->m_dwStartTick = 1000;
    g_dwNow = 4000;
    ScriptedServer server(TestAddress(), ServerScript().Send(kChunkedReply + Chunked(PatternBytes(10240), {100})));
    EXPECT_EQ(Fetch(server.Url("/f")), 0);
    EXPECT_EQ(ReadWholeFile(Local()), PatternBytes(10240));
    EXPECT_EQ(m_pState->m_nDownloaded, 10240);
    EXPECT_EQ(m_progress.Position(), kUntouched);
}

TEST_F(Download, CountsInUnsigned32BitArithmetic)
{
    ScriptedServer server(TestAddress(), ServerScript().Send(ReplyWithLength(32)).SendBody(32));
    m_pState->m_nDownloaded = 0x7FFFFFF0;
    EXPECT_EQ(Fetch(server.Url("/f")), 0);
    EXPECT_EQ(static_cast<DWORD>(m_pState->m_nDownloaded), 0x80000010u);
}

struct RedirectCase {
    const char* name;
    std::string locationField;  // the target's address follows
};

void PrintTo(const RedirectCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadRedirect : public Download, public testing::WithParamInterface<RedirectCase> {};

// The target answers only after a pause, so a first connection closed
// before the second request would show as closed before that answer.
TEST_P(DownloadRedirect, FetchesTheTargetWhileHoldingTheFirstConnection)
{
    std::string second = TestAddress("second");
    ScriptedServer target(
        second, ServerScript().Silence(100).Send(ReplyWithLength(12345)).SendBody(12345).AwaitPeerClose());
    ScriptedServer first(TestAddress(),
                         ServerScript()
                             .Send("HTTP/1.1 302 Found\r\n" + GetParam().locationField + second +
                                   "/real.bin\r\nContent-Length: 3\r\n\r\nabc")
                             .AwaitPeerClose());
    EXPECT_EQ(Fetch(first.Url("/a.bin")), 0);
    EXPECT_EQ(ReadWholeFile(Local()), PatternBytes(12345));
    EXPECT_EQ(m_pState->m_nDownloaded, 12345);
    // The target's connection was kept for the run; its end closes it.
    RunConnectionPool().Empty();
    ASSERT_TRUE(first.WaitUntilDone(1));
    ASSERT_TRUE(target.WaitUntilDone(1));
    EXPECT_GT(first.Connections()[0].peerClosedEvent, target.Connections()[0].firstSendEvent);
    EXPECT_GT(target.Connections()[0].peerClosedEvent, 0u);
}

INSTANTIATE_TEST_SUITE_P(DownloadFile, DownloadRedirect,
                         testing::Values(RedirectCase{"Http", "Location: http://"},
                                         RedirectCase{"ContentLocationFirst", "Content-Location: http://"}),
                         [](const testing::TestParamInfo<RedirectCase>& info) { return std::string(info.param.name); });

TEST_F(Download, FailsWhenTheRedirectedDownloadFails)
{
    std::string second = TestAddress("second");
    ScriptedServer target(second, ServerScript().Send("HTTP/1.1 404 Not Found\r\nContent-Length: 1\r\n\r\nx"));
    ScriptedServer first(TestAddress(), ServerScript().Send("HTTP/1.1 302 Found\r\nLocation: http://" + second +
                                                            "/gone\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_EQ(Fetch(first.Url("/a.bin")), -1);
    EXPECT_FALSE(FileExists(Local()));
}

TEST_F(Download, GivesUpAfterTenRedirections)
{
    std::string address = TestAddress();
    ScriptedServer server(address, ServerScript().Send("HTTP/1.1 302 Found\r\nLocation: http://" + address +
                                                       "/again\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_EQ(Fetch(server.Url("/start")), -1);
    EXPECT_EQ(server.ConnectionCount(), 11u);
    EXPECT_FALSE(FileExists(Local()));
}

struct ProgressCase {
    const char* name;
    DWORD startTick;
    DWORD now;
    LONG downloadedBefore;
    size_t bodySize;
    int position;  // kUntouched: no PBM_SETPOS was sent
};

void PrintTo(const ProgressCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadProgress : public Download, public testing::WithParamInterface<ProgressCase> {};

TEST_P(DownloadProgress, MovesTheBarByElapsedTimeAndThisCallsBytes)
{
    const ProgressCase& c = GetParam();
    m_pState->m_dwStartTick = c.startTick;
    m_pState->m_nDownloaded = c.downloadedBefore;
    g_dwNow = c.now;
    ScriptedServer server(TestAddress(), ServerScript().Send(ReplyWithLength(c.bodySize)).SendBody(c.bodySize));
    EXPECT_EQ(Fetch(server.Url("/f")), 0);
    EXPECT_EQ(m_progress.Position(), c.position);
}

INSTANTIATE_TEST_SUITE_P(
    DownloadFile, DownloadProgress,
    testing::Values(ProgressCase{"QuietUpTo2000", 1000, 3000, 0, 30000, kUntouched},
                    ProgressCase{"At3000Needs10241", 1000, 4000, 0, 10240, kUntouched},
                    ProgressCase{"At3000With10241", 1000, 4000, 0, 10241, 10},
                    ProgressCase{"QuietAt5000WithFewBytes", 1000, 6000, 0, 5000, kUntouched},
                    ProgressCase{"At5001EveryBlock", 1000, 6001, 0, 5000, 4},
                    ProgressCase{"Position1023", 0, 9000, 0, 1023, 0},
                    ProgressCase{"Position1024", 0, 9000, 0, 1024, 1},
                    ProgressCase{"Position2047", 0, 9000, 0, 2047, 1},
                    ProgressCase{"WholeRunCounted", 0, 9000, 3000, 100, 3},
                    ProgressCase{"TickCountWrapped", 0xFFFFF000u, 0x00001000u, 0, 3000, 2},
                    ProgressCase{"ClockBeforeStart", 9001, 9000, 0, 30000, kUntouched}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

}  // namespace

struct SignedSizeCase {
    const char* name;
    ServerScript script;
    LONG expectedSize;
    int result;
};

void PrintTo(const SignedSizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadSignedSize : public Download, public testing::WithParamInterface<SignedSizeCase> {};

// A reply announcing another length than the signed one is refused from its
// header: the file is never opened and not one byte of the body counted,
// even when the server would go on sending for ever.
TEST_P(DownloadSignedSize, AcceptsOnlyTheSignedLengthAndRefusesOthersBeforeTheBody)
{
    const SignedSizeCase& c = GetParam();
    ScriptedServer server(TestAddress(), c.script);
    EXPECT_EQ(DownloadFile(CString(server.Url("/f").c_str()), &m_pState->m_nDownloaded,
                           CString(m_folder.WindowsPath("file.upt").c_str()), m_pState, c.expectedSize),
              c.result);
    if (c.result == 0) {
        EXPECT_EQ(ReadWholeFile(Local()), PatternBytes(static_cast<size_t>(c.expectedSize)));
    } else {
        EXPECT_FALSE(FileExists(Local()));
        EXPECT_EQ(m_pState->m_nDownloaded, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DownloadFile, DownloadSignedSize,
    testing::Values(
        SignedSizeCase{"SignedLength", ServerScript().Send(ReplyWithLength(10)).SendBody(10), 10, 0},
        SignedSizeCase{"EmptyFile", ServerScript().Send(ReplyWithLength(0)), 0, 0},
        SignedSizeCase{"OneByteMore", ServerScript().Send(ReplyWithLength(11)).SendBody(11), 10, -1},
        SignedSizeCase{"OneByteLess", ServerScript().Send(ReplyWithLength(9)).SendBody(9), 10, -1},
        SignedSizeCase{"EndlessData",
                       ServerScript().Send(ReplyWithLength(2000000000)).SendBody(100000).SilenceUntilEnd(), 10, -1},
        SignedSizeCase{"LengthThatWrapsTo32Bits",
                       ServerScript().Send(Reply("Content-Length: 4294967306\r\n")).SendBody(10), 10, -1},
        SignedSizeCase{"NoLength", ServerScript().Send(Reply("")).SendBody(10), 10, -1}));

namespace {

struct SizeBoundCase {
    const char* name;
    ServerScript script;
    int result;
    size_t fileSize;  // what the staging file holds after a success, at most after a failure
};

void PrintTo(const SizeBoundCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadBound : public Download, public testing::WithParamInterface<SizeBoundCase> {};

const DWORD kBound = 30000;

// A chunked body never grows past the bound, not even by the block that
// crosses it; a body of a stated length is the length.
TEST_P(DownloadBound, NeverWritesAChunkedBodyPastTheBound)
{
    const SizeBoundCase& c = GetParam();
    ScriptedServer server(TestAddress(), c.script);
    EXPECT_EQ(DownloadFile(CString(server.Url("/f").c_str()), &m_pState->m_nDownloaded,
                           CString(m_folder.WindowsPath("file.upt").c_str()), m_pState, -1, kBound),
              c.result);
    if (c.result == 0)
        EXPECT_EQ(ReadWholeFile(Local()), PatternBytes(c.fileSize));
    else
        EXPECT_LE(ReadWholeFile(Local()).size(), c.fileSize);
}

// Chunks of 1000 bytes of the pattern, count of them, with no last chunk.
std::string EndlessChunks(size_t count)
{
    std::string body = Chunked(PatternBytes(count * 1000), {1000});
    return body.substr(0, body.size() - 5);
}

INSTANTIATE_TEST_SUITE_P(
    DownloadFile, DownloadBound,
    testing::Values(
        SizeBoundCase{"ChunkedToTheBound", ServerScript().Send(kChunkedReply + Chunked(PatternBytes(kBound), {1000})),
                      0, kBound},
        SizeBoundCase{"ChunkedOneByteMore",
                      ServerScript().Send(kChunkedReply + Chunked(PatternBytes(kBound + 1), {1000})), -1, kBound},
        SizeBoundCase{"EndlessChunks", ServerScript().Send(kChunkedReply + EndlessChunks(500)).SilenceUntilEnd(), -1,
                      kBound},
        SizeBoundCase{"LengthPastTheBound", ServerScript().Send(ReplyWithLength(kBound + 10)).SendBody(kBound + 10),
                      0, kBound + 10}),
    [](const testing::TestParamInfo<SizeBoundCase>& info) { return std::string(info.param.name); });

}  // namespace
