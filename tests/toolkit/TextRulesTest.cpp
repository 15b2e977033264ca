#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/toolkit/textrules.h"

namespace {

TEST(HexDigits, AreReadInTheirCaseAndWrittenLowercase)
{
    struct Case {
        char ch;
        int any;  // HexDigitValue
        int lower;  // LowerHexDigitValue
    };
    const Case cases[] = {
        {'0', 0, 0},    {'9', 9, 9},    {'a', 10, 10}, {'f', 15, 15}, {'A', 10, -1}, {'F', 15, -1},
        {'g', -1, -1},  {'G', -1, -1},  {'/', -1, -1}, {':', -1, -1}, {'@', -1, -1}, {'`', -1, -1},
        {'\0', -1, -1}, {'\xA3', -1, -1}, {'\xE1', -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexDigitValue(c.ch), c.any) << static_cast<int>(c.ch);
        EXPECT_EQ(LowerHexDigitValue(c.ch), c.lower) << static_cast<int>(c.ch);
    }
    std::string digits;
    for (unsigned n = 0; n < 16; ++n)
        digits += LowerHexDigit(n);
    EXPECT_EQ(digits, "0123456789abcdef");
    // Only the low four bits count, so a shifted word needs no mask.
    EXPECT_EQ(LowerHexDigit(0xABCDu), 'd');
    EXPECT_EQ(LowerHexDigit(0xFFFFFFF0u), '0');
}

TEST(LetterCase, AsciiOnlyComparisonsLeaveOtherBytesAlone)
{
    struct Case {
        std::string text;
        const char* word;
        bool equal;
    };
    const Case cases[] = {
        {"Transfer-Encoding", "transfer-encoding", true},
        {"CHUNKED", "chunked", true},
        {"chunke", "chunked", false},
        {"chunkedx", "chunked", false},
        {"", "", true},
        {std::string("ht\0p", 4), "ht", false},
        // The bytes 0xC1 and 0xE1 differ in the same bit as 'A' and 'a'.
        {"\xC1", "\xE1", false},
        {"[", "{", false},
        {"@", "`", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EqualsNoCase(c.text.data(), c.text.size(), c.word), c.equal) << c.text;
    EXPECT_TRUE(EqualsNoCase("abc\0X", 5, "ABC\0x", 5));
    EXPECT_FALSE(EqualsNoCase("abc\0X", 5, "ABC\0y", 5));
    EXPECT_EQ(LowerAscii('Z'), 'z');
    EXPECT_EQ(UpperAscii('z'), 'Z');
    EXPECT_EQ(LowerAscii('\xC1'), '\xC1');
    EXPECT_EQ(UpperAscii('\xE1'), '\xE1');

    EXPECT_TRUE(EndsWithNoCase("Config.INI", ".ini"));
    EXPECT_TRUE(EndsWithNoCase(".ini", ".INI"));
    EXPECT_FALSE(EndsWithNoCase("ini", ".ini"));
    EXPECT_FALSE(EndsWithNoCase("Config.ini.txt", ".ini"));
    EXPECT_TRUE(EndsWithNoCase("", ""));
}

// Names that Windows takes as one file fold to the same bytes; the bytes of
// a double-byte character are never read as ASCII letters.
TEST(FoldCase, FoldsTheCasedLettersOfCodePage936)
{
    struct Case {
        const char* name;
        const char* text;
        const char* folded;
    };
    const Case cases[] = {
        {"Ascii", "readme.Txt", "README.TXT"},
        {"Empty", "", ""},
        {"NoLetters", "1-2_3.!", "1-2_3.!"},
        {"FullWidthLatinSmallA", "\xA3\xE1", "\xA3\xC1"},
        {"FullWidthLatinSmallZ", "\xA3\xFA", "\xA3\xDA"},
        {"FullWidthLatinCapital", "\xA3\xC1", "\xA3\xC1"},
        {"PastFullWidthZ", "\xA3\xFB", "\xA3\xFB"},
        {"GreekSmallAlpha", "\xA6\xC1", "\xA6\xA1"},
        {"GreekSmallOmega", "\xA6\xD8", "\xA6\xB8"},
        {"PastGreek", "\xA6\xD9", "\xA6\xD9"},
        {"CyrillicSmallA", "\xA7\xD1", "\xA7\xA1"},
        {"CyrillicSmallYa", "\xA7\xF1", "\xA7\xC1"},
        {"SmallRomanOne", "\xA2\xA1", "\xA2\xF1"},
        {"SmallRomanTen", "\xA2\xAA", "\xA2\xFA"},
        {"PastSmallRoman", "\xA2\xAB", "\xA2\xAB"},
        // The trail byte 'a' of a double-byte character is not a letter.
        {"AsciiTrailByte", "\x81" "a" "b", "\x81" "aB"},
        {"HanziUnchanged", "\xD6\xD0\xCE\xC4.txt", "\xD6\xD0\xCE\xC4.TXT"},
        {"LeadByteAtEnd", "ab\xA3", "AB\xA3"},
        {"FullWidthTrailAfterSingleByte", "a\xE1", "A\xE1"},
    };
    for (const Case& c : cases) {
        CString folded = FoldCase(c.text);
        EXPECT_EQ(std::string(folded.GetString(), folded.GetLength()), c.folded) << c.name;
    }
}

TEST(BoundedDecimal, TakesOnlyDigitsWithinItsBounds)
{
    struct Case {
        const char* name;
        std::string text;
        int nMaxDigits;
        long long llMax;
        bool ok;
        long long value;
    };
    const Case cases[] = {
        {"One", "7", 9, 999999999, true, 7},
        {"LeadingZeros", "0007", 9, 999999999, true, 7},
        {"Zero", "0", 9, 999999999, true, 0},
        {"Largest", "999999999", 9, 999999999, true, 999999999},
        {"Empty", "", 9, 999999999, false, 0},
        {"TooManyDigits", "0000000001", 9, 999999999, false, 0},
        {"AboveMax", "65536", 5, 65535, false, 0},
        {"AtMax", "65535", 5, 65535, true, 65535},
        {"Sign", "+5", 9, 999999999, false, 0},
        {"Minus", "-5", 9, 999999999, false, 0},
        {"Blank", " 5", 9, 999999999, false, 0},
        {"TrailingBlank", "5 ", 9, 999999999, false, 0},
        {"Letter", "5a", 9, 999999999, false, 0},
        {"ZeroByte", std::string("5\0" "1", 3), 9, 999999999, false, 0},
        {"EighteenNines", "999999999999999999", 18, 999999999999999999LL, true, 999999999999999999LL},
        {"SizeAbove32Bits", "2147483648", 10, 0x7FFFFFFF, false, 0},
    };
    for (const Case& c : cases) {
        long long llValue = -1;
        EXPECT_EQ(ParseBoundedDecimal(c.text.data(), static_cast<int>(c.text.size()), c.nMaxDigits, c.llMax, &llValue),
                  c.ok)
            << c.name;
        EXPECT_EQ(llValue, c.ok ? c.value : -1) << c.name;  // untouched on failure
    }
}

TEST(ParseDecimal, IsTheCConversionWithin32Bits)
{
    struct Case {
        const char* text;
        LONG value;
    };
    const Case cases[] = {
        {"512", 512},           {" \t 42abc", 42},           {"+7", 7},
        {"-5", -5},             {"abc", 0},                  {"", 0},
        {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"99999999999999999999999", 2147483647},
        {"-2147483649", -2147483647L - 1}, {"-", 0}, {"+-1", 0}, {"\n\v\f\r9", 9}, {"0x10", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ParseDecimal(nullptr), 0);
}

TEST(FormatDecimal, WritesDigitsAndAZero)
{
    struct Case {
        DWORD value;
        const char* text;
    };
    const Case cases[] = {{0, "0"}, {9, "9"}, {10, "10"}, {255, "255"}, {65535, "65535"},
                          {1000000000, "1000000000"}, {4294967295u, "4294967295"}};
    for (const Case& c : cases) {
        char szText[12];
        memset(szText, 'x', sizeof szText);
        int nLength = FormatDecimal(c.value, szText);
        EXPECT_STREQ(szText, c.text);
        EXPECT_EQ(nLength, static_cast<int>(strlen(c.text)));
        // Nothing is written past the terminating zero.
        EXPECT_EQ(szText[nLength + 1], 'x');
    }
}

TEST(ReplyHeader, EndAndStatusHaveFixedPlaces)
{
    struct EndCase {
        std::string text;
        bool ends;
    };
    const EndCase ends[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", true}, {"\r\n\r\n", true},   {"\r\n\r", false},
        {"\n\r\n\r\n", true},             {"\r\n\n", false},    {"", false},
        {"HTTP/1.1 200 OK\r\n", false},   {"\n\n", false},
    };
    for (const EndCase& c : ends)
        EXPECT_EQ(EndsHeader(c.text.data(), static_cast<int>(c.text.size())), c.ends) << c.text;

    const char kHeader[] = "HTTP/1.1 302 Found\r\n\r\n";
    EXPECT_EQ(ReplyStatus(kHeader, 22), kHeader + 9);
    EXPECT_EQ(ReplyStatus(kHeader, 12), kHeader + 9);
    EXPECT_EQ(ReplyStatus(kHeader, 11), nullptr);
    EXPECT_EQ(ReplyStatus(kHeader, 0), nullptr);
    EXPECT_EQ(ReplyStatus(kHeader, -1), nullptr);
}

// Every field line after the status line, as "name|value" with the bytes as
// they stand; lines without a colon are no field.
TEST(ReplyHeader, FieldLinesAreTheLinesWithAColonAfterTheStatusLine)
{
    struct Case {
        const char* name;
        std::string header;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"Plain", "HTTP/1.1 200 OK\r\nA: 1\r\nB:2\r\n\r\n", {"A| 1", "B|2"}},
        {"StatusLineWithColonIsNoField", "HTTP/1.1 200 At: 12\r\nA: 1\r\n\r\n", {"A| 1"}},
        {"LineWithoutColonIsSkipped", "HTTP/1.1 200 OK\r\nnoise\r\nA:\r\n\r\n", {"A|"}},
        {"BareLineFeeds", "HTTP/1.1 200 OK\nA: 1\nB: 2\n\n", {"A| 1", "B| 2"}},
        {"LastLineUnended", "HTTP/1.1 200 OK\r\nA: 1", {"A| 1"}},
        {"OnlyTheLastCrGoes", "HTTP/1.1 200 OK\r\nA: 1\r\r\n", {"A| 1\r"}},
        {"FirstColonSplits", "HTTP/1.1 200 OK\r\nLocation: http://a:80/\r\n", {"Location| http://a:80/"}},
        {"EmptyName", "HTTP/1.1 200 OK\r\n: v\r\n", {"| v"}},
        {"ZeroBytesAreBytes", std::string("S\nA\0: \0\n", 9), {std::string("A\0| \0", 5)}},
        {"Empty", "", {}},
        {"StatusLineOnly", "HTTP/1.1 200 OK", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> fields;
        int nPos = 0;
        HeaderField field;
        while (NextHeaderField(c.header.data(), static_cast<int>(c.header.size()), nPos, field))
            fields.push_back(std::string(field.pName, field.nName) + "|" + std::string(field.pValue, field.nValue));
        EXPECT_EQ(fields, c.fields) << c.name;
    }

    const char kValue[] = " \t chunked \t";
    const char* pValue = kValue;
    int nValue = static_cast<int>(sizeof kValue - 1);
    TrimBlanks(pValue, nValue);
    EXPECT_EQ(std::string(pValue, nValue), "chunked");
    pValue = kValue;
    nValue = 3;
    TrimBlanks(pValue, nValue);
    EXPECT_EQ(nValue, 0);
}

}  // namespace
