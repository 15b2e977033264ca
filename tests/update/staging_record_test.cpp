// The resume record beside a staging file: what one run keeps the next one
// reads back, and a record that is damaged, of another form or vouching for
// bytes the staging file lacks reads as one to drop, never as a point.
#include "update/StagingRecord.h"

#include "tests/update/signed_release_key.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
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
        strcpy(kept.m_szUrl, "http://update.example/down/Core.bin");
        strcpy(kept.m_szValidator, "\"5f3a-4000\"");
        kept.m_dwTotal = bTotalKnown ? 4000000000UL : 0;
        kept.m_bTotalKnown = bTotalKnown ? TRUE : FALSE;
        kept.m_dwGood = 4096;
        record.Keep(kept);
        CResumePoint loaded;
        ASSERT_TRUE(CStagingRecord(Staging()).Load(loaded));
        EXPECT_STREQ(loaded.m_szUrl, kept.m_szUrl);
        EXPECT_STREQ(loaded.m_szValidator, kept.m_szValidator);
        EXPECT_EQ(loaded.m_dwTotal, kept.m_dwTotal);
        EXPECT_EQ(loaded.m_bTotalKnown != FALSE, bTotalKnown);
        EXPECT_EQ(loaded.m_dwGood, 4096u);
    }
    record.Forget();
    EXPECT_FALSE(CStagingRecord(Staging()).Load(point));
}

// A record as the updater writes it: its form tag, then the point's bytes.
std::string RecordBytes(const CResumePoint& point)
{
    return std::string("upr 1\0\0\0", 8) + std::string(reinterpret_cast<const char*>(&point), sizeof point);
}

CResumePoint GoodPoint()
{
    CResumePoint point;
    strcpy(point.m_szUrl, "http://h/down/Core.bin");
    strcpy(point.m_szValidator, "\"v\"");
    point.m_dwTotal = 9000;
    point.m_bTotalKnown = TRUE;
    point.m_dwGood = 4000;
    return point;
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
    EXPECT_EQ(point.m_szValidator[0], '\0');
    EXPECT_EQ(point.m_dwGood, 0u);
}

std::string Changed(void (*change)(CResumePoint&))
{
    CResumePoint point = GoodPoint();
    change(point);
    return RecordBytes(point);
}

INSTANTIATE_TEST_SUITE_P(
    Records, DamagedRecord,
    ::testing::Values(
        DamagedCase{"Empty", ""},
        DamagedCase{"OtherForm", "upr 2" + RecordBytes(GoodPoint()).substr(5)},
        DamagedCase{"CutShort", RecordBytes(GoodPoint()).substr(0, 600)},
        DamagedCase{"OneByteLonger", RecordBytes(GoodPoint()) + "x"},
        DamagedCase{"GoodBeyondTheStagedBytes", Changed([](CResumePoint& p) { p.m_dwGood = 5001; })},
        DamagedCase{"GoodBeyondTheTotal", Changed([](CResumePoint& p) { p.m_dwTotal = 3000; })},
        DamagedCase{"UrlWithoutEnd", Changed([](CResumePoint& p) { memset(p.m_szUrl, 'u', sizeof p.m_szUrl); })},
        DamagedCase{"ValidatorWithoutEnd",
                    Changed([](CResumePoint& p) { memset(p.m_szValidator, 'v', sizeof p.m_szValidator); })}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

}  // namespace
