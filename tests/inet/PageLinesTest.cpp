#include "net/PageLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

namespace {

struct LineCase {
    std::string body;
    std::string text;  // the lines, each followed by CR LF
};

const LineCase kLineCases[] = {
    {"", ""},
    {"a\n", "a\r\n"},
    {"a", "a\r\n"},
    {"a\r\nb\r\n", "a\r\r\nb\r\r\n"},
    {"a\n\nb", "a\r\n\r\nb\r\n"},
    {"\n\n", "\r\n\r\n"},
    {"2.1|a.exe,", "2.1|a.exe,\r\n"},
    {"\x81\x5c\n\xb0\xe6", "\x81\x5c\r\n\xb0\xe6\r\n"},
    {std::string("a\0b\nc", 5), std::string("a\0b\r\nc\r\n", 8)},
    {std::string(5000, 'x') + "\n" + std::string(4096, 'y'),
     std::string(5000, 'x') + "\r\n" + std::string(4096, 'y') + "\r\n"},
};

const size_t kBlockSizes[] = {1, 2, 3, 4096, 100000};

class PageLinesText : public ::testing::TestWithParam<std::tuple<LineCase, size_t>> {};

TEST_P(PageLinesText, EndsEveryLineAtALineFeedWhateverTheBlocks)
{
    const LineCase& c = std::get<0>(GetParam());
    size_t nBlock = std::get<1>(GetParam());
    CPageLines lines;
    for (size_t nPos = 0; nPos < c.body.size(); nPos += nBlock)
        ASSERT_TRUE(lines.Receive(c.body.data() + nPos, std::min(nBlock, c.body.size() - nPos)));
    CString text = lines.GetText();
    EXPECT_EQ(std::string(text.GetString(), text.GetLength()), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageLinesText,
                         ::testing::Combine(::testing::ValuesIn(kLineCases), ::testing::ValuesIn(kBlockSizes)));

// The bound counts the body's bytes as they came, whatever the blocks: a
// body of exactly the bound is a page, one byte more is refused.
TEST(PageLines, RefusesABodyPastTheBound)
{
    const std::string block(4096, 'x');
    CPageLines lines;
    for (size_t nTaken = 0; nTaken < CPageLines::kMaxPageBytes; nTaken += block.size())
        ASSERT_TRUE(lines.Receive(block.data(), block.size()));
    EXPECT_FALSE(lines.Receive("y", 1));
    // The one open line ends with CR LF.
    EXPECT_EQ(lines.GetText().GetLength(), static_cast<int>(CPageLines::kMaxPageBytes + 2));
}

}  // namespace
