#include <string>

#include <gtest/gtest.h>

#include "platform/toolkit/toolkit.h"

namespace {

struct CommandLineCase {
    const char* commandLine;
    const char* expected;
};

const CommandLineCase kCommandLineCases[] = {
    {"Update.exe 2.1.0", "2.1.0"},
    {"\"C:\\Program Files\\Q\\Update.exe\"   2.1.0 ", "2.1.0 "},
    {"Update.exe \"2.1\"", "\"2.1\""},
    {"Update.exe 2.1 beta", "2.1 beta"},
    {"Update.exe", ""},
    {"\"C:\\Program Files\\Q\\Update.exe\"", ""},
    {"Update.exe\t\x01\x1f 2.1", "2.1"},
    {"Update.exe  \t", ""},
    {"C:\\\"Program Files\"\\Update.exe 2.1", "2.1"},
    {"\"C:\\a b\\Update.exe 2.1", ""},
    // Bytes from 0x80 up belong to the name: a double-byte folder name is
    // no blank, whatever its bytes.
    {"C:\\\xb2\xe2\xca\xd4\xa1\xa1\\Update.exe 2.1", "2.1"},
    {"Update.exe \xb0\xe6 2", "\xb0\xe6 2"},
    {"", ""},
};

class CommandLineText : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineText, SkipsProgramNameAndLeadingBlanksOnly)
{
    const CommandLineCase& c = GetParam();
    EXPECT_EQ(std::string(AfxSkipProgramName(c.commandLine)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineText, ::testing::ValuesIn(kCommandLineCases));

struct FileTitleCase {
    const char* path;
    const char* expected;
};

const FileTitleCase kFileTitleCases[] = {
    {"C:\\Q\\Update.exe", "Update"},
    {"\\opt\\q\\Update", "Update"},
    {"C:\\a.b\\Update", "Update"},
    {"C:\\Q\\Up.date.exe", "Up.date"},
    {"C:\\dir\x81\x5cname.exe", "dir\x81\x5cname"},
    {"Update.exe", "Update"},
};

class ApplicationTitle : public ::testing::TestWithParam<FileTitleCase> {};

TEST_P(ApplicationTitle, IsFileNameWithoutDirectoryAndExtension)
{
    const FileTitleCase& c = GetParam();
    EXPECT_EQ(std::string(AfxGetFileTitle(c.path)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplicationTitle, ::testing::ValuesIn(kFileTitleCases));

TEST(Application, TakesTitleAndCommandLineFromProcess)
{
    CWinApp app;
    ASSERT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(AfxGetAppName(), nullptr);
    app.InitApplication(NULL, SW_SHOWNORMAL);

    char szModule[MAX_PATH + 1] = {};
    ASSERT_GT(GetModuleFileNameA(NULL, szModule, MAX_PATH), 0u);
    EXPECT_EQ(std::string(AfxGetAppName()), std::string(AfxGetFileTitle(szModule)));
    EXPECT_EQ(std::string(app.m_pszExeName), std::string(AfxGetAppName()));
    EXPECT_EQ(app.m_lpCmdLine, AfxSkipProgramName(GetCommandLineA()));
    EXPECT_EQ(app.m_hInstance, AfxGetInstanceHandle());
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

TEST(Application, KeepsGivenName)
{
    CWinApp app("Reader");
    app.InitApplication(NULL, SW_SHOWNORMAL);
    EXPECT_EQ(std::string(AfxGetAppName()), "Reader");
}

}  // namespace
