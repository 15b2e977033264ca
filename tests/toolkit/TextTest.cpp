#include <climits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectError.h"
#include "platform/toolkit/toolkit.h"

namespace {

std::string Bytes(const CString& text)
{
    return std::string(text.GetString(), text.GetLength());
}

// "\x81\x5c" and "\x81\x7c" are double-byte characters whose trail bytes
// are "\" and "|".
struct FindCase {
    const char* text;
    const char* pattern;  // a one-byte pattern is searched as a char as well
    int nStart;
    int nExpected;
};

const FindCase kFindCases[] = {
    {"C:\\dir\\a", "\\", 0, 2},
    {"a\x81\x5c", "\\", 0, -1},
    {"\x81\x5c\\x", "\\", 0, 2},
    {"\x81\x5c\\x", "\\", 1, 2},
    {"\x81\x5c\\x", "\\", 3, -1},
    {"\x81\x7c|b|", "|", 0, 2},
    {"ab,", ",", 0, 2},
    {"abc", "d", 0, -1},
    {"abc", "a", -1, -1},
    {"abc", "a", 9, -1},
    {"\x81\x5cx", "\\x", 0, -1},
    {"a\x81\x5cx", "\x81\x5c", 0, 1},
    {"\x81\x5c\x81\x5c", "\x5c\x81", 0, -1},
    {"abcabc", "bc", 2, 4},
    {"abc", "", 1, 1},
};

class TextFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(TextFind, FindsOnlyWholeCharacters)
{
    const FindCase& c = GetParam();
    CString text(c.text);
    EXPECT_EQ(text.Find(c.pattern, c.nStart), c.nExpected);
    if (c.pattern[0] != '\0' && c.pattern[1] == '\0') {
        EXPECT_EQ(text.Find(c.pattern[0], c.nStart), c.nExpected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFind, ::testing::ValuesIn(kFindCases));

struct ReverseFindCase {
    const char* text;
    char ch;
    int nExpected;
};

const ReverseFindCase kReverseFindCases[] = {
    {"C:\\Q\\Update.exe", '\\', 4},
    {"C:\\Q\x81\x5cUpdate.exe", '\\', 2},
    {"\x81\x5c", '\\', -1},
    {"Update", '\\', -1},
    {"a.b.c", '.', 3},
    {"", '.', -1},
};

class TextReverseFind : public ::testing::TestWithParam<ReverseFindCase> {};

TEST_P(TextReverseFind, FindsLastWholeCharacter)
{
    const ReverseFindCase& c = GetParam();
    EXPECT_EQ(CString(c.text).ReverseFind(c.ch), c.nExpected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextReverseFind, ::testing::ValuesIn(kReverseFindCases));

struct ReplaceCase {
    const char* text;
    const char* pszOld;
    const char* pszNew;
    const char* expected;
    int nCount;
};

const ReplaceCase kReplaceCases[] = {
    {"a\\b\\c", "\\", "/", "a/b/c", 2},
    {"\x81\x5c\\", "\\", "/", "\x81\x5c/", 1},
    {"x\x81\x7c|", "|", ",", "x\x81\x7c,", 1},
    {"\x81\x5c\x81\x5c", "\x5c\x81", "Z", "\x81\x5c\x81\x5c", 0},
    {"\x81\x5c\x81\x5c", "\x81\x5c", "x", "xx", 2},
    {"aaa", "aa", "b", "ba", 1},
    {"abc", "b", "bb", "abbc", 1},
    {"abab", "ab", "", "", 2},
    {"", "a", "b", "", 0},
    {"abc", "", "x", "abc", 0},
};

class TextReplace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(TextReplace, ReplacesWholeCharactersLeftToRight)
{
    const ReplaceCase& c = GetParam();
    CString text(c.text);
    CString copy(text);
    EXPECT_EQ(text.Replace(c.pszOld, c.pszNew), c.nCount);
    EXPECT_EQ(Bytes(text), c.expected);
    EXPECT_EQ(Bytes(copy), c.text) << "a copy shared the changed buffer";
}

INSTANTIATE_TEST_SUITE_P(Cases, TextReplace, ::testing::ValuesIn(kReplaceCases));

struct PartCase {
    char op;  // 'L' Left(a), 'M' Mid(a), 'N' Mid(a, b), 'R' Right(a)
    int a;
    int b;
    const char* expected;
};

const PartCase kPartCases[] = {
    {'L', -1, 0, ""},      {'L', 0, 0, ""},        {'L', 3, 0, "abc"},    {'L', 99, 0, "abcdef"},
    {'M', -2, 0, "abcdef"}, {'M', 2, 0, "cdef"},   {'M', 6, 0, ""},       {'M', 7, 0, ""},
    {'N', 1, 2, "bc"},     {'N', 4, 99, "ef"},     {'N', -1, 2, "ab"},    {'N', 2, -1, ""},
    {'N', INT_MAX, 1, ""}, {'N', 1, INT_MAX, "bcdef"}, {'R', 2, 0, "ef"}, {'R', -1, 0, ""},
    {'R', 99, 0, "abcdef"},
};

class TextParts : public ::testing::TestWithParam<PartCase> {};

TEST_P(TextParts, ClampsOutOfRangeArguments)
{
    const PartCase& c = GetParam();
    const CString text("abcdef");
    CString part;
    switch (c.op) {
    case 'L':
        part = text.Left(c.a);
        break;
    case 'M':
        part = text.Mid(c.a);
        break;
    case 'N':
        part = text.Mid(c.a, c.b);
        break;
    default:
        part = text.Right(c.a);
        break;
    }
    EXPECT_EQ(Bytes(part), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextParts, ::testing::ValuesIn(kPartCases));

TEST(Text, ConcatenatesAndComparesByteForByte)
{
    CString text = "a" + CString("b") + 'c';
    text += 'd';
    text += "ef";
    text += CString("\x81\x5c");
    text = 'x' + text + "y";
    EXPECT_EQ(Bytes(text), "xabcdef\x81\x5cy");
    EXPECT_TRUE(CString("abc") == "abc");
    EXPECT_TRUE("abc" != CString("abC"));
    EXPECT_TRUE(CString("a\0b", 3) != CString("a\0c", 3));
    EXPECT_TRUE(CString("a\0b", 3) == CString("a\0b", 3));
    EXPECT_LT(CString("abc").Compare("abd"), 0);
    EXPECT_EQ(Bytes(CString('-', 3)), "---");
    EXPECT_TRUE(CString(static_cast<LPCSTR>(nullptr)).IsEmpty());
}

TEST(Text, AppendingItselfKeepsBothHalves)
{
    CString text("abc");
    text += text;
    text += text.GetString() + 1;
    EXPECT_EQ(Bytes(text), "abcabcbcabc");
}

TEST(Text, IndexOutsideTextRaisesInvalidArgument)
{
    const CString text("ab");
    EXPECT_EQ(text.GetAt(1), 'b');
    EXPECT_EQ(text[2], '\0');
    ExpectToolkitError<CInvalidArgException>([&] { text.GetAt(3); });
    ExpectToolkitError<CInvalidArgException>([&] { text.GetAt(-1); });
}

TEST(Text, CopiesShareOneBufferUntilChanged)
{
    CString original("version 2.1");
    CString copy(original);
    EXPECT_EQ(copy.GetString(), original.GetString());

    LPSTR pBuffer = copy.GetBuffer(64);
    EXPECT_NE(pBuffer, original.GetString());
    pBuffer[0] = 'V';
    copy.ReleaseBuffer();
    EXPECT_EQ(Bytes(copy), "Version 2.1");
    EXPECT_EQ(Bytes(original), "version 2.1");

    LPSTR pFixed = copy.GetBufferSetLength(3);
    EXPECT_EQ(pFixed[3], '\0');
    EXPECT_EQ(Bytes(copy), "Ver");
    copy.ReleaseBuffer(1);
    EXPECT_EQ(Bytes(copy), "V");
}

TEST(Text, CopiesMadeOnOneThreadAreUsedAndReleasedOnOthers)
{
    // Run under ThreadSanitizer this proves the shared count is changed
    // atomically and a buffer is freed only by its last holder.
    const CString shared("\x81\x5c" "shared text");
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        CString mine(shared);
        threads.emplace_back([mine, t, &failures]() {
            for (int i = 0; i < 2000; ++i) {
                CString copy(mine);
                CString other = copy;
                other += 'x';
                if (copy != mine || other.GetLength() != mine.GetLength() + 1 || copy.Find('\\') != -1)
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(Bytes(shared), "\x81\x5c" "shared text");
}

}  // namespace
