#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ExpectError.h"
#include "platform/toolkit/toolkit.h"

namespace {

// A scratch directory of the test, given to the toolkit as a Windows path.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/tolvane-file-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_hostDir = templ;
    }
    void TearDown() override
    {
        std::remove((m_hostDir + "/data.upt").c_str());
        rmdir(m_hostDir.c_str());
    }

    std::string WindowsPath(const std::string& name) const
    {
        std::string path = m_hostDir + "/" + name;
        for (char& ch : path)
            if (ch == '/')
                ch = '\\';
        return path;
    }
    std::string Contents(const std::string& name) const
    {
        std::ifstream in(m_hostDir + "/" + name, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    void Store(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(m_hostDir + "/" + name, std::ios::binary) << bytes;
    }

    std::string m_hostDir;
};

const UINT kDownloadFlags = CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone;

TEST_F(FileTest, CreateModeMakesMissingFileAndWritesBlocks)
{
    std::string path = WindowsPath("data.upt");
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), kDownloadFlags));
    file.Write("abc", 3);
    file.Write("\0def", 4);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Contents("data.upt"), std::string("abc\0def", 7));
}

TEST_F(FileTest, CreateModeEmptiesExistingFileSharedWithOtherOpeners)
{
    Store("data.upt", "old contents, longer than the new ones");
    std::string path = WindowsPath("data.upt");
    CFile file(path.c_str(), kDownloadFlags);
    EXPECT_EQ(Contents("data.upt"), "");

    CFile reader;
    ASSERT_TRUE(reader.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    file.Write("new", 3);
    file.Close();
    char buffer[16] = {};
    EXPECT_EQ(reader.Read(buffer, sizeof(buffer)), 3u);
    EXPECT_EQ(std::string(buffer), "new");
}

TEST_F(FileTest, NoTruncateKeepsContents)
{
    Store("data.upt", "kept");
    CFile file(WindowsPath("data.upt").c_str(), kDownloadFlags | CFile::modeNoTruncate);
    EXPECT_EQ(Contents("data.upt"), "kept");
}

TEST_F(FileTest, OpenFailureIsReportedWithCauseAndName)
{
    std::string path = WindowsPath("missing\\data.upt");
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(path.c_str(), kDownloadFlags, &error));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error.m_cause, CFileException::badPath);
    EXPECT_EQ(std::string(error.m_strFileName), path);

    ExpectToolkitError<CFileException>([&] { CFile thrower(path.c_str(), kDownloadFlags); });
    EXPECT_FALSE(file.Open(WindowsPath("absent.txt").c_str(), CFile::modeRead));
}

TEST_F(FileTest, WriteOnClosedFileRaisesFileError)
{
    CFile file;
    ExpectToolkitError<CFileException>([&] { file.Write("x", 1); });
}

}  // namespace
