#include "update/Stages.h"

#include <gtest/gtest.h>

namespace {

struct TargetCase {
    const char* name;
    const char* target;
    const char* subdirectory;
};

class InstallTargetCases : public ::testing::TestWithParam<TargetCase> {};

TEST_P(InstallTargetCases, FollowTheFirstMatchingEndingRule)
{
    const TargetCase& c = GetParam();
    CString strSubdirectory = "stale";
    EXPECT_STREQ(InstallTarget("D:\\Q\\", c.name, strSubdirectory), c.target);
    EXPECT_STREQ(strSubdirectory, c.subdirectory);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallTargetCases,
    ::testing::Values(TargetCase{"Reader.bin", "D:\\Q\\Bin\\Reader", "D:\\Q\\Bin\\"},
                      TargetCase{"Core.bin.old.bin", "D:\\Q\\Bin\\Core.old", "D:\\Q\\Bin\\"},
                      TargetCase{".bin", "D:\\Q\\Bin\\", "D:\\Q\\Bin\\"},
                      TargetCase{"Skin.plus.txt", "D:\\Q\\Plus\\Skin", "D:\\Q\\Plus\\"},
                      TargetCase{"a.plus.txt.bin", "D:\\Q\\Bin\\a.plus.txt", "D:\\Q\\Bin\\"},
                      TargetCase{"Config.ini.txt", "D:\\Q\\Config.ini", ""},
                      TargetCase{"a.ini.txt.ini.txt", "D:\\Q\\a.ini.ini", ""},
                      TargetCase{"Reader.BIN", "D:\\Q\\Reader.BIN", ""},
                      TargetCase{"readme.txt", "D:\\Q\\readme.txt", ""},
                      TargetCase{"sub\\x.dll", "D:\\Q\\sub\\x.dll", ""},
                      TargetCase{"", "D:\\Q\\", ""}));

struct BoundCase {
    DWORD total;
    WORD upper;
};

class ProgressBoundCases : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ProgressBoundCases, IsTheUnsignedTotalInKilobytesCutTo16Bits)
{
    EXPECT_EQ(ProgressUpperBound(GetParam().total), GetParam().upper);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgressBoundCases,
                         ::testing::Values(BoundCase{0, 0}, BoundCase{1023, 0}, BoundCase{1024, 1},
                                           BoundCase{67107840, 65535}, BoundCase{67108864, 0},
                                           BoundCase{67109888, 1}, BoundCase{static_cast<DWORD>(-1024), 65535}));

}  // namespace
