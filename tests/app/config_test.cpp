/*
 * Checks how the updater finds its own folder, the Config.ini in it and the version that file
 * holds. DirectoryOf runs over a table of paths, the folder lookup takes no input, and
 * ReadIniVersion reads real files that a fixture writes into a temporary folder made anew for each
 * test. The code under test gets its paths with backslashes, so the fixture converts its own
 * before each read.
 */
#include "app/UpdateApp.h"
#include "update/InstallDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

struct DirectoryCase {
    const char* path;
    const char* directory;
};

class DirectoryOfCases : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryOfCases, EndsAtTheLastTrueBackslash)
{
    EXPECT_STREQ(DirectoryOf(GetParam().path), GetParam().directory);
}

// With 0x95 as a lead byte, the byte after it belongs to the same character. In the fourth row it
// takes the first backslash and the second one ends the folder; in the fifth the only backslash
// after it is taken, so the cut falls back to the one after the drive.
INSTANTIATE_TEST_SUITE_P(Table, DirectoryOfCases,
                         ::testing::Values(DirectoryCase{"C:\\Q\\Update.exe", "C:\\Q\\"},
                                           DirectoryCase{"Update.exe", ""},
                                           DirectoryCase{"\\Update.exe", "\\"},
                                           // 0x95 0x5C is one double-byte character, not a separator.
                                           DirectoryCase{"C:\\\x95\\\\Update.exe", "C:\\\x95\\\\"},
                                           DirectoryCase{"C:\\\x95\\Update.exe", "C:\\"},
                                           DirectoryCase{"C:\\Q\\\x95\\", "C:\\Q\\"},
                                           DirectoryCase{"C:\\\x95\\x\\\x95\\Update.exe", "C:\\\x95\\x\\"}));

TEST(ConfigPath, IsConfigIniBesideTheProgram)
{
    CString strDirectory;
    ASSERT_TRUE(FindInstallDirectory(strDirectory));
    ASSERT_FALSE(strDirectory.IsEmpty());
    EXPECT_EQ(strDirectory.Right(1), "\\");
    EXPECT_EQ(GetInstallDirectory(), strDirectory);
    EXPECT_EQ(GetConfigPath(strDirectory), strDirectory + "Config.ini");
}

class IniVersion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char szTemplate[] = "/tmp/tolvane-ini-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_directory = szTemplate;
    }
    void TearDown() override { std::system(("rm -rf '" + m_directory + "'").c_str()); }

    // Writes Config.ini and returns its path in the program's (Windows) form.
    CString Write(const std::string& content)
    {
        std::string path = m_directory + "/Config.ini";
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
        return WindowsPath(path);
    }
    static CString WindowsPath(std::string path)
    {
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return path.c_str();
    }

    std::string m_directory;
};

TEST_F(IniVersion, IsTheValueOfVerInInfo)
{
    EXPECT_STREQ(ReadIniVersion(Write("[Info]\r\nVer=2.0.3\r\n"), ""), "2.0.3");
}

TEST_F(IniVersion, IsTheDefaultWhenFileSectionOrKeyIsMissing)
{
    EXPECT_STREQ(ReadIniVersion(WindowsPath(m_directory + "/none.ini"), ""), "");
    EXPECT_STREQ(ReadIniVersion(Write("[Other]\r\nVer=2.0.3\r\n"), "dflt"), "dflt");
    // Version begins with Ver, so a lookup that matched only the start of a key would fail here.
    EXPECT_STREQ(ReadIniVersion(Write("[Info]\r\nVersion=2.0.3\r\n"), ""), "");
}

TEST_F(IniVersion, IsCutTo259Bytes)
{
    std::string value(300, '7');
    CString strVersion = ReadIniVersion(Write("[Info]\r\nVer=" + value + "\r\n"), "");
    EXPECT_EQ(strVersion.GetLength(), 259);
    EXPECT_EQ(std::string(strVersion), value.substr(0, 259));
}

}  // namespace
