#include "tests/platform/kernel_support.h"

#include <cstring>

namespace {

struct IniCase {
    const char* name;
    // nullptr: no file at all.
    const char* content;
    const char* section;
    const char* key;
    const char* defaultValue;
    DWORD nSize;
    const char* expected;
    DWORD dwExpectedCount;
};

const char kConfig[] =
    "; Tolvane\r\n"
    "[Other]\r\n"
    "Ver=9.9\r\n"
    "  [ info ]  \r\n"
    "  ver  =  2.0.3  \r\n"
    "Quoted=\" spaced \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    ";Hidden=1\r\n"
    "Empty=\n"
    "Inner=a ; b\n";

const IniCase kIniCases[] = {
    {"ValueIsTrimmed", kConfig, "Info", "Ver", "", 260, "2.0.3", 5},
    {"SectionAndKeyIgnoreCase", kConfig, "INFO", "VER", "", 260, "2.0.3", 5},
    {"FirstMatchingSectionOnly", kConfig, "Other", "Ver", "", 260, "9.9", 3},
    {"OnePairOfDoubleQuotesRemoved", kConfig, "Info", "Quoted", "", 260, " spaced ", 8},
    {"OnePairOfSingleQuotesRemoved", kConfig, "Info", "Single", "", 260, "x", 1},
    {"UnpairedQuoteStays", kConfig, "Info", "Half", "", 260, "\"open", 5},
    {"CommentLineIsNoKey", kConfig, "Info", ";Hidden", "none", 260, "none", 4},
    {"EmptyValueIsNotTheDefault", kConfig, "Info", "Empty", "none", 260, "", 0},
    {"SemicolonInsideValueStays", kConfig, "Info", "Inner", "", 260, "a ; b", 5},
    {"MissingKeyGivesDefault", kConfig, "Info", "Build", "7", 260, "7", 1},
    {"MissingSectionGivesDefault", kConfig, "Nothing", "Ver", "d", 260, "d", 1},
    {"MissingFileGivesDefault", nullptr, "Info", "Ver", "", 260, "", 0},
    {"DefaultLosesTrailingBlanks", nullptr, "Info", "Ver", "1.0  ", 260, "1.0", 3},
    {"NullDefaultIsEmpty", nullptr, "Info", "Ver", nullptr, 260, "", 0},
    {"ValueCutToSizeLessOne", kConfig, "Info", "Ver", "", 4, "2.0", 3},
    {"DefaultCutToSizeLessOne", nullptr, "Info", "Ver", "123456", 4, "123", 3},
    {"SizeOneGivesEmptyText", kConfig, "Info", "Ver", "", 1, "", 0},
};

void PrintTo(const IniCase& c, std::ostream* os)
{
    *os << c.name;
}

class KernelIni : public testing::TestWithParam<IniCase> {};

TEST_P(KernelIni, ReadsLikeWindows)
{
    const IniCase& c = GetParam();
    TempDirectory dir;
    if (c.content != nullptr)
        WriteHostFile(dir.Host("Config.ini"), c.content);
    // Guard bytes show any write beyond nSize.
    char buffer[300];
    memset(buffer, '#', sizeof(buffer));
    DWORD count = GetPrivateProfileStringA(c.section, c.key, c.defaultValue, buffer, c.nSize,
                                           dir.Windows("Config.ini").c_str());
    EXPECT_EQ(count, c.dwExpectedCount);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[c.nSize], '#');
}

INSTANTIATE_TEST_SUITE_P(Cases, KernelIni, testing::ValuesIn(kIniCases),
                         [](const testing::TestParamInfo<IniCase>& info) { return info.param.name; });

TEST(KernelIniLimits, LongValueIsCutTo259Bytes)
{
    TempDirectory dir;
    std::string value(400, 'v');
    WriteHostFile(dir.Host("Config.ini"), "[Info]\nVer=" + value + "\n");
    char buffer[MAX_PATH + 1];
    buffer[MAX_PATH] = '#';
    DWORD count = GetPrivateProfileStringA("Info", "Ver", "", buffer, MAX_PATH, dir.Windows("Config.ini").c_str());
    EXPECT_EQ(count, 259u);
    EXPECT_EQ(std::string(buffer), value.substr(0, 259));
    EXPECT_EQ(buffer[MAX_PATH], '#');
}

}  // namespace
