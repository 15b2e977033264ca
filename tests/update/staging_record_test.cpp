// The resume record beside a staging file: what one run keeps the next one
// reads back, and a record that is damaged, of another form or vouching for
// bytes the staging file lacks reads as one to drop, never as a point.
#include "update/StagingRecord.h"

#include "tests/update/signed_release_key.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

namespace {

class StagingRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szTemplate[] = "/tmp/tolvane-record-XXXXXX";
        m_strDir = std::string(mkdtemp(szTemplate)) + "/";
        WriteTestFile(m_strDir + "Core.bin.upt", std::string(5000, 'x'));
    }
    void TearDown() override { system(("rm -rf " + m_strDir).c_str()); }
    CString Staging() const { return CString((m_strDir + "Core.bin.upt").c_str()); }
    std::string RecordPath() const { return m_strDir + "Core.bin.upt.upr"; }

    std::string m_strDir;
};

TEST_F(StagingRecord, KeepsThePointForTheNextRunAndForgetsIt)
{
    CStagingRecord record(Staging());
    CResumePoint point;
    EXPECT_FALSE(record.Load(point));
    for (bool bTotalKnown : {true, false}) {
        CResumePoint kept;
        kept.m_strUrl = "http://update.example/down/Core.bin";
        kept.m_strValidator = "\"5f3a-4000\"";
        kept.m_dwTotal = bTotalKnown ? 4000000000UL : 0;
        kept.m_bTotalKnown = bTotalKnown;
        kept.m_dwGood = 4096;
        record.Keep(kept);
        CResumePoint loaded;
        ASSERT_TRUE(CStagingRecord(Staging()).Load(loaded));
        EXPECT_EQ(loaded.m_strUrl, kept.m_strUrl);
        EXPECT_EQ(loaded.m_strValidator, kept.m_strValidator);
        EXPECT_EQ(loaded.m_dwTotal, kept.m_dwTotal);
        EXPECT_EQ(loaded.m_bTotalKnown, bTotalKnown);
        EXPECT_EQ(loaded.m_dwGood, 4096u);
    }
    record.Forget();
    EXPECT_FALSE(CStagingRecord(Staging()).Load(point));
}

struct DamagedCase {
    const char* name;
    std::string bytes;
};

class DamagedRecord : public StagingRecord, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedRecord, IsThereButGivesNoPoint)
{
    WriteTestFile(RecordPath(), GetParam().bytes);
    CResumePoint point;
    EXPECT_TRUE(CStagingRecord(Staging()).Load(point));
    EXPECT_TRUE(point.m_strValidator.IsEmpty());
    EXPECT_EQ(point.m_dwGood, 0u);
}

const std::string kHead = "resume 1\r\nhttp://h/down/Core.bin\r\n\"v\"\r\n";

INSTANTIATE_TEST_SUITE_P(
    Records, DamagedRecord,
    ::testing::Values(DamagedCase{"Empty", ""}, DamagedCase{"OtherForm", "resume 2\r\nhttp://h/\r\n\"v\"\r\n9\r\n9\r\n"},
                      DamagedCase{"CutShort", kHead + "9000\r\n40"}, DamagedCase{"LineMissing", kHead + "4000\r\n"},
                      DamagedCase{"LineTooMany", kHead + "9000\r\n4000\r\nx\r\n"},
                      DamagedCase{"GoodBeyondTheStagedBytes", kHead + "9000\r\n5001\r\n"},
                      DamagedCase{"GoodBeyondTheTotal", kHead + "3000\r\n4000\r\n"},
                      DamagedCase{"NumberPast32Bits", kHead + "4294967296\r\n4000\r\n"},
                      DamagedCase{"SignedNumber", kHead + "9000\r\n-1\r\n"},
                      DamagedCase{"LongerThanAnyRecord", kHead + std::string(2000, '1') + "\r\n4000\r\n"}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

}  // namespace
