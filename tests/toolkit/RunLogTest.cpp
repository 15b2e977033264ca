// The record of a run's events: its line format, the quoting of server text,
// the URL without credentials, the times, and the bound within a run.
#include "platform/toolkit/runlog.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

struct QuotedCase {
    std::string text;
    std::string quoted;
};

TEST(RunLogQuoted, ControlBytesQuotesAndBackslashesAreWrittenAsHex)
{
    const QuotedCase cases[] = {
        {"2.2.0", "\"2.2.0\""},
        {"", "\"\""},
        {std::string("a\r\nb\0c", 6), "\"a\\x0d\\x0ab\\x00c\""},
        {"\x1b[2J\x7f", "\"\\x1b[2J\\x7f\""},
        {"say \"hi\" \\ there", "\"say \\x22hi\\x22 \\x5c there\""},
        {std::string(250, 'x'), "\"" + std::string(200, 'x') + "\"..."},
    };
    for (const QuotedCase& item : cases)
        EXPECT_EQ(item.quoted, std::string(RunLogQuoted(item.text.data(), item.text.size()))) << item.text;
}

TEST(RunLogUrl, LeavesOutTheUserAndPasswordBeforeTheHostOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:pass@proxy:8080/", "http://proxy:8080/"},
        {"https://a@b@host/down/x", "https://host/down/x"},
        {"http://host/down/a@b.txt", "http://host/down/a@b.txt"},
        {"http://host?q=u:p@x", "http://host?q=u:p@x"},
        {"no scheme:p@x", "no scheme:p@x"},
    };
    for (const auto& item : cases)
        EXPECT_STREQ(item.second, RunLogUrl(item.first)) << item.first;
}

TEST(RunLogTime, WritesTheCivilDateInUtc)
{
    const std::pair<long long, const char*> cases[] = {
        {0, "1970-01-01 00:00:00 UTC"},
        {951782400, "2000-02-29 00:00:00 UTC"},
        {1000000000, "2001-09-09 01:46:40 UTC"},
        {1700000000, "2023-11-14 22:13:20 UTC"},
        {4102444799, "2099-12-31 23:59:59 UTC"},
    };
    for (const auto& item : cases)
        EXPECT_STREQ(item.second, RunLogTime(item.first)) << item.first;
}

class RunLogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/tolvane-runlog-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        m_strHostPath = std::string(folder) + "/Update.log";
        m_strPath = m_strHostPath;
        for (char& ch : m_strPath)
            ch = ch == '/' ? '\\' : ch;
    }
    void TearDown() override
    {
        unlink(m_strHostPath.c_str());
        rmdir(m_strHostPath.substr(0, m_strHostPath.rfind('/')).c_str());
    }

    std::string m_strHostPath;
    std::string m_strPath;
};

TEST_F(RunLogFile, LinesAreUtf8WithTheirTimeAndNoByteEndsALineEarly)
{
    RunLogStart(m_strPath.c_str(), "version 2.1.0");
    RunLog("install failed: C:\\Program Files\\Tolvane 阅读器\\a.txt");
    RunLog("odd\r\nbytes\x1b");
    // A lead byte without its trail byte is no character of code page 936.
    RunLog("cut \x81 lead");
    std::string log = ReadBytes(m_strHostPath);
    std::string lines[4];
    size_t from = 0;
    for (std::string& line : lines) {
        size_t end = log.find("\r\n", from);
        ASSERT_NE(std::string::npos, end) << log;
        ASSERT_GT(end - from, 20u) << log;
        line = log.substr(from, end - from);
        EXPECT_EQ(' ', line[19]) << line;
        from = end + 2;
    }
    EXPECT_EQ(log.size(), from);
    EXPECT_EQ("start version 2.1.0", lines[0].substr(20));
    EXPECT_EQ(u8"install failed: C:\\Program Files\\Tolvane 阅读器\\a.txt", lines[1].substr(20));
    EXPECT_EQ("odd??bytes?", lines[2].substr(20));
    EXPECT_EQ("cut ? lead", lines[3].substr(20));
}

TEST_F(RunLogFile, ARunStopsWritingAtTheBound)
{
    RunLogStart(m_strPath.c_str(), "version 2.1.0");
    std::string line(1000, 'x');
    for (int i = 0; i < 400; i++)
        RunLog(line.c_str());
    std::string log = ReadBytes(m_strHostPath);
    EXPECT_LE(log.size(), static_cast<size_t>(kRunLogBound));
    EXPECT_GT(log.size(), static_cast<size_t>(kRunLogBound) - 1100);
    EXPECT_EQ("\r\n", log.substr(log.size() - 2));
}

TEST_F(RunLogFile, ALineLongerThanTheWholeRecordIsLeftOutAndTheNextIsWritten)
{
    RunLogStart(m_strPath.c_str(), "version 2.1.0");
    RunLog(std::string(kRunLogBound + 1, 'x').c_str());
    RunLog("after");
    std::string log = ReadBytes(m_strHostPath);
    ASSERT_EQ(2 * (20 + 2) + 19 + 5, log.size()) << log.substr(0, 200);
    EXPECT_EQ("start version 2.1.0\r\n", log.substr(20, 21));
    EXPECT_EQ("after\r\n", log.substr(log.size() - 7));
}

}  // namespace
