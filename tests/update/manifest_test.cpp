#include "update/Manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& text, const char* separator)
{
    CStringArray pieces;
    pieces.Add("left over from before");
    SplitText(CString(text.data(), static_cast<int>(text.size())), separator, pieces);
    std::vector<std::string> result;
    for (int i = 0; i < pieces.GetSize(); i++)
        result.emplace_back(static_cast<LPCSTR>(pieces[i]), pieces[i].GetLength());
    return result;
}

struct SplitCase {
    const char* text;
    const char* separator;
    std::vector<std::string> pieces;
};

class SplitTextCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextCases, SplitsAtEveryOccurrenceKeepingEmptyPieces)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(Split(c.text, c.separator), c.pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitTextCases,
    ::testing::Values(SplitCase{"", ",", {""}}, SplitCase{"abc", ",", {"abc"}}, SplitCase{",a", ",", {"", "a"}},
                      SplitCase{"a,,b", ",", {"a", "", "b"}}, SplitCase{"a,b,", ",", {"a", "b", ""}},
                      SplitCase{"2.1|a.exe,b.bin,\r\n", "|", {"2.1", "a.exe,b.bin,\r\n"}},
                      SplitCase{"2.1|a.exe,|more|x", "|", {"2.1", "a.exe,", "more", "x"}},
                      // The second byte of a double-byte character is no separator:
                      // 0xB1 0x7C is one character whose trail byte is "|".
                      SplitCase{"a\xB1|b|c", "|", {"a\xB1|b", "c"}}));

std::vector<std::string> Processed(const std::string& reply)
{
    CStringArray parts;
    SplitText(reply.c_str(), "|", parts);
    CStringArray list;
    SplitText(parts[1], ",", list);
    CStringArray names;
    GetProcessedNames(list, names);
    std::vector<std::string> result;
    for (int i = 0; i < names.GetSize(); i++)
        result.emplace_back(static_cast<LPCSTR>(names[i]));
    return result;
}

TEST(ProcessedNames, AreThePiecesBeforeTheLastOne)
{
    EXPECT_EQ(Processed("2.1|a.exe,b.bin,\r\n"), (std::vector<std::string>{"a.exe", "b.bin"}));
    EXPECT_EQ(Processed("2.1|a.exe,b.bin\r\n"), (std::vector<std::string>{"a.exe"}));
    EXPECT_EQ(Processed("2.1|\r\n"), (std::vector<std::string>{}));
    EXPECT_EQ(Processed("2.1|a.exe,|more text"), (std::vector<std::string>{"a.exe"}));
    EXPECT_EQ(Processed("2.1|a,,b,"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(ProcessedNames, SkipNamesThatLeaveTheInstallationDirectory)
{
    EXPECT_EQ(Processed("2.1|..\\x.dll,\\x.dll,C:x.dll,/x.dll,a/../../x,sub\\..,sub\\x.dll,x..dll,...,a..\\b,\r\n"),
              (std::vector<std::string>{"sub\\x.dll", "x..dll", "...", "a..\\b"}));
}

TEST(ProcessedNames, SeeNoSeparatorInsideADoubleByteCharacter)
{
    // 0x95 0x5C is one character; "\x95\\.." is therefore not a ".." component.
    EXPECT_TRUE(IsProcessedName("\x95\\.."));
    EXPECT_FALSE(IsProcessedName("\x95\x41\\.."));
}

TEST(UpToDateReply, IsRecognisedByItsFirstFourBytesExactly)
{
    EXPECT_TRUE(IsUpToDateReply("done\r\n"));
    EXPECT_TRUE(IsUpToDateReply("done and more"));
    EXPECT_TRUE(IsUpToDateReply("done"));
    // The signed form, which updaters built before it read as they read "done".
    EXPECT_TRUE(IsUpToDateReply("done|3|2.2.0|1798000000|3045022100ab\r\n"));
    EXPECT_FALSE(IsUpToDateReply("Done\r\n"));
    EXPECT_FALSE(IsUpToDateReply("don"));
    EXPECT_FALSE(IsUpToDateReply(""));
}

TEST(NewVersionStatus, HoldsTheVersionAsReceivedBetweenTheFixedTexts)
{
    // The expected bytes are spelled out in code page 936.
    EXPECT_STREQ(NewVersionStatus(" 2.2.0 "),
                 "\xBC\xEC\xB2\xE2\xB5\xBD\xD0\xC2\xB0\xE6\xB1\xBE:"
                 " 2.2.0 "
                 "  \xD5\xFD\xD4\xDA\xC9\xFD\xBC\xB6\xB5\xBD\xD0\xC2\xB0\xE6\xB1\xBE.");
}

}  // namespace
