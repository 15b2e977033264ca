// The rules a validly signed release must also pass, and the record of the
// release installed last that the first of them reads.
#include "platform/posix/seams.h"
#include "tests/update/signed_release_key.h"
#include "update/OwnFiles.h"
#include "update/ReleaseRecord.h"
#include "update/ReleaseRules.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <ostream>
#include <string>

namespace {

const long long kNow = 1800000000;

struct RuleCase {
    const char* name;
    ReleaseRecord::State recordState;
    DWORD dwRecorded;
    DWORD dwNumber;
    const char* answers;
    long long llExpires;
    bool accepted;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class ReleaseRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ReleaseRules, AcceptOnlyAReleaseMeantForThisInstallationNow)
{
    const RuleCase& c = GetParam();
    SignedRelease release;
    release.bSigned = true;
    release.arrDigests.Add(Sha256Hex("a").c_str());
    release.arrSizes.push_back(1);
    release.dwNumber = c.dwNumber;
    release.strFor = c.answers;
    release.llExpires = c.llExpires;
    ReleaseRecord record;
    record.state = c.recordState;
    record.dwNumber = c.dwRecorded;
    EXPECT_EQ(c.accepted, AcceptSignedRelease(release, "2.2.0", record, kNow));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseRules,
    ::testing::Values(
        RuleCase{"NoRecordAcceptsAnyNumber", ReleaseRecord::kNone, 0, 1, "*", 0, true},
        RuleCase{"NewerThanRecorded", ReleaseRecord::kNumber, 2, 3, "*", 0, true},
        RuleCase{"SameAsRecorded", ReleaseRecord::kNumber, 3, 3, "*", 0, true},
        RuleCase{"OlderThanRecorded", ReleaseRecord::kNumber, 3, 2, "*", 0, false},
        RuleCase{"DamagedRecord", ReleaseRecord::kDamaged, 0, 999999999, "*", 0, false},
        RuleCase{"AnswersThisVersion", ReleaseRecord::kNone, 0, 1, "2.2.0", 0, true},
        RuleCase{"AnswersAnotherVersion", ReleaseRecord::kNone, 0, 1, "2.1.0", 0, false},
        RuleCase{"AnswersTheVersionWithATrailingBlank", ReleaseRecord::kNone, 0, 1, "2.2.0 ", 0, false},
        RuleCase{"ExpiresLater", ReleaseRecord::kNone, 0, 1, "*", kNow + 1, true},
        RuleCase{"ExpiresNow", ReleaseRecord::kNone, 0, 1, "*", kNow, true},
        RuleCase{"Expired", ReleaseRecord::kNone, 0, 1, "*", kNow - 1, false}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(ReleaseRulesSizes, RefuseAReleaseWithoutASizeForEveryName)
{
    SignedRelease release;
    release.bSigned = true;
    release.arrDigests.Add(Sha256Hex("a").c_str());
    release.dwNumber = 1;
    release.strFor = "*";
    EXPECT_FALSE(AcceptSignedRelease(release, "2.2.0", ReleaseRecord(), kNow));
}

class ReleaseRecordFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szTemplate[] = "/tmp/tolvane-record-XXXXXX";
        m_strDir = std::string(mkdtemp(szTemplate)) + "/";
    }
    void TearDown() override
    {
        TolvaneSetFileFault(TOLVANE_FAULT_MOVE_FILE, 0, 0, false);
        system(("rm -rf " + m_strDir).c_str());
    }
    std::string Path() const { return m_strDir + kReleaseRecordName; }

    std::string m_strDir;
};

TEST_F(ReleaseRecordFile, IsAbsentUntilWrittenThenHoldsTheNumber)
{
    EXPECT_EQ(ReleaseRecord::kNone, ReadReleaseRecord(m_strDir.c_str()).state);
    ASSERT_TRUE(WriteReleaseRecord(m_strDir.c_str(), 7));
    EXPECT_EQ("7\r\n", ReadTestFile(Path()));
    ASSERT_TRUE(WriteReleaseRecord(m_strDir.c_str(), 999999999));
    ReleaseRecord record = ReadReleaseRecord(m_strDir.c_str());
    EXPECT_EQ(ReleaseRecord::kNumber, record.state);
    EXPECT_EQ(999999999u, record.dwNumber);
    // Nothing of the write is left beside it.
    EXPECT_EQ("", ReadTestFile(Path() + ".upt"));
}

TEST_F(ReleaseRecordFile, KeepsTheOldNumberWhenTheReplacementFails)
{
    ASSERT_TRUE(WriteReleaseRecord(m_strDir.c_str(), 3));
    // The replacement stays refused, however often it is tried.
    TolvaneSetFileFault(TOLVANE_FAULT_MOVE_FILE, 1, ERROR_ACCESS_DENIED, true);
    EXPECT_FALSE(WriteReleaseRecord(m_strDir.c_str(), 4));
    EXPECT_EQ("3\r\n", ReadTestFile(Path()));
}

TEST_F(ReleaseRecordFile, ReadsAnythingButItsOwnFormAsDamaged)
{
    for (const char* text : {"", "7", "7\n", "7\r\n\r\n", " 7\r\n", "x\r\n", "-1\r\n", "1000000000\r\n",
                             "12345678901234567890\r\n"}) {
        WriteTestFile(Path(), text);
        EXPECT_EQ(ReleaseRecord::kDamaged, ReadReleaseRecord(m_strDir.c_str()).state) << text;
    }
}

}  // namespace
