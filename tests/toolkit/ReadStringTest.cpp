#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectError.h"
#include "platform/toolkit/toolkit.h"

namespace {

// A reply body that arrives in blocks of a fixed size, as a network read
// delivers it; after the body it may fail instead of reporting the end.
class ScriptedBody : public CStdioFile {
public:
    ScriptedBody(std::string body, size_t nBlock, bool bFailAtEnd = false)
        : m_body(std::move(body)), m_nBlock(nBlock), m_nPos(0), m_bFailAtEnd(bFailAtEnd)
    {
    }

    UINT Read(void* lpBuf, UINT nCount) override
    {
        if (m_nPos == m_body.size() && m_bFailAtEnd)
            AfxThrowInternetException(1, ERROR_INTERNET_CONNECTION_RESET);
        size_t n = std::min({static_cast<size_t>(nCount), m_nBlock, m_body.size() - m_nPos});
        m_body.copy(static_cast<char*>(lpBuf), n, m_nPos);
        m_nPos += n;
        return static_cast<UINT>(n);
    }

private:
    std::string m_body;
    size_t m_nBlock;
    size_t m_nPos;
    bool m_bFailAtEnd;
};

struct LineCase {
    std::string body;
    std::vector<std::string> lines;
};

const LineCase kLineCases[] = {
    {"", {}},
    {"a\n", {"a"}},
    {"a", {"a"}},
    {"a\r\nb\r\n", {"a\r", "b\r"}},
    {"a\n\nb", {"a", "", "b"}},
    {"\n\n", {"", ""}},
    {"2.1|a.exe,", {"2.1|a.exe,"}},
    {"done\r\n", {"done\r"}},
    {"\x81\x5c\n\xb0\xe6", {"\x81\x5c", "\xb0\xe6"}},
    {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
    {std::string(5000, 'x') + "\n" + std::string(4096, 'y'), {std::string(5000, 'x'), std::string(4096, 'y')}},
};

const size_t kBlockSizes[] = {1, 2, 3, 4096, 100000};

class ReadStringLines : public ::testing::TestWithParam<std::tuple<LineCase, size_t>> {};

TEST_P(ReadStringLines, EndAtLineFeedOnlyWhateverTheBlocks)
{
    const LineCase& c = std::get<0>(GetParam());
    ScriptedBody body(c.body, std::get<1>(GetParam()));
    std::vector<std::string> lines;
    CString line("stale");
    while (body.ReadString(line))
        lines.emplace_back(line.GetString(), line.GetLength());
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_FALSE(body.ReadString(line));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadStringLines,
                         ::testing::Combine(::testing::ValuesIn(kLineCases), ::testing::ValuesIn(kBlockSizes)));

TEST(ReadString, ReadErrorPassesThroughAfterDeliveredLines)
{
    ScriptedBody body("first\nsecond", 4, true);
    CString line;
    ASSERT_TRUE(body.ReadString(line));
    EXPECT_EQ(std::string(line), "first");
    ExpectToolkitError<CInternetException>([&] { body.ReadString(line); });
}

}  // namespace
