// The installation journal reads back exactly as written, and any journal
// that is not whole reads as absent: a cut at every length and a flipped
// byte at every position.
#include "update/Journal.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

class JournalFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szTemplate[] = "/tmp/tolvane-journal-XXXXXX";
        m_strPath = std::string(mkdtemp(szTemplate)) + "/Update.journal";
        m_plan.m_arrNewDirectories.Add("Plus\\");
        // Names may hold any byte but the ones the judge refuses; the format
        // must not care.
        InstallStep step;
        step.strStaged = CString("a\nb|c.txt.upt");
        step.strTarget = CString("a\nb|c.txt");
        step.bHadOld = true;
        m_plan.AddStep(step);
        step.strStaged = "\xCB\xB5\xC3\xF7.plus.txt.upt";
        step.strTarget = "Plus\\\xCB\xB5\xC3\xF7";
        step.bHadOld = false;
        m_plan.AddStep(step);
    }
    void TearDown() override { system(("rm -rf " + m_strPath.substr(0, m_strPath.rfind('/'))).c_str()); }

    std::string Bytes() const
    {
        std::ifstream in(m_strPath, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    void Overwrite(const std::string& bytes) const { std::ofstream(m_strPath, std::ios::binary) << bytes; }

    std::string m_strPath;
    InstallPlan m_plan;
};

TEST_F(JournalFile, ReadsBackWhatWasWritten)
{
    m_plan.m_bUndoing = true;
    m_plan.m_bTargetsMayBeMissing = true;
    m_plan.m_dwReleaseNumber = 7;
    ASSERT_TRUE(WriteJournal(m_strPath.c_str(), m_plan));
    InstallPlan read;
    ASSERT_TRUE(ReadJournal(m_strPath.c_str(), read));
    EXPECT_TRUE(read.m_bUndoing);
    EXPECT_TRUE(read.m_bTargetsMayBeMissing);
    EXPECT_EQ(7u, read.m_dwReleaseNumber);
    ASSERT_EQ(1, read.m_arrNewDirectories.GetSize());
    EXPECT_EQ(CString("Plus\\"), read.m_arrNewDirectories[0]);
    ASSERT_EQ(m_plan.GetStepCount(), read.GetStepCount());
    for (int i = 0; i < read.GetStepCount(); i++) {
        EXPECT_EQ(m_plan.GetStep(i).strStaged, read.GetStep(i).strStaged) << i;
        EXPECT_EQ(m_plan.GetStep(i).strTarget, read.GetStep(i).strTarget) << i;
        EXPECT_EQ(m_plan.GetStep(i).bHadOld, read.GetStep(i).bHadOld) << i;
    }
}

// The form the shipped updater writes, which knows only backups that are
// whole files beside their targets, is read as one whose targets are never
// missing.
TEST_F(JournalFile, JournalOfTheShippedUpdaterIsRead)
{
    Overwrite("TOLVANE INSTALL JOURNAL 1\nF100000009a.txt.upt00000005a.txt\nE0000003b1127dfd9\n");
    InstallPlan read;
    ASSERT_TRUE(ReadJournal(m_strPath.c_str(), read));
    EXPECT_FALSE(read.m_bUndoing);
    EXPECT_FALSE(read.m_bTargetsMayBeMissing);
    ASSERT_EQ(1, read.GetStepCount());
    EXPECT_EQ(CString("a.txt.upt"), read.GetStep(0).strStaged);
    EXPECT_EQ(CString("a.txt"), read.GetStep(0).strTarget);
    EXPECT_TRUE(read.GetStep(0).bHadOld);
}

TEST_F(JournalFile, AnythingButTheWholeJournalReadsAsAbsent)
{
    ASSERT_TRUE(WriteJournal(m_strPath.c_str(), m_plan));
    const std::string whole = Bytes();
    InstallPlan read;
    for (size_t length = 0; length < whole.size(); length++) {
        Overwrite(whole.substr(0, length));
        EXPECT_FALSE(ReadJournal(m_strPath.c_str(), read)) << "cut at " << length;
        EXPECT_EQ(0, read.GetStepCount());
    }
    for (size_t pos = 0; pos < whole.size(); pos++) {
        std::string flipped = whole;
        flipped[pos] = static_cast<char>(flipped[pos] ^ 0x01);
        Overwrite(flipped);
        EXPECT_FALSE(ReadJournal(m_strPath.c_str(), read)) << "flipped at " << pos;
    }
    Overwrite(whole + "x");
    EXPECT_FALSE(ReadJournal(m_strPath.c_str(), read));
}

}  // namespace
