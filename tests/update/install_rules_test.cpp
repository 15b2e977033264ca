#include "update/DownloadPass.h"
#include "update/ListedFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/statvfs.h>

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

struct RangeCase {
    DWORD total;
    UINT message;
    LPARAM lParam;
};

class ProgressRangeCases : public ::testing::TestWithParam<RangeCase> {};

// The bound of a download without a length: the probed size where there was
// one, else the fixed bound or the room of the staging file's disk less the
// margin, whichever is less. A folder that cannot be asked leaves the fixed
// bound.
TEST(DownloadSizeBound, IsTheProbedSizeTheFixedBoundOrTheDiskRoom)
{
    struct statvfs info;
    ASSERT_EQ(statvfs("/tmp", &info), 0);
    ULONGLONG nRoom = static_cast<ULONGLONG>(info.f_frsize) * info.f_bavail;
    ULONGLONG nUsable = nRoom > kDiskMargin ? nRoom - kDiskMargin : 0;
    DWORD dwCap = static_cast<DWORD>(std::min<ULONGLONG>(kMaxDownloadBytes, nUsable));
    // The disk's room may change a little while the test runs.
    const double kSlack = 16.0 * 1024 * 1024;
    EXPECT_NEAR(DownloadSizeBound(0, "\\tmp\\Core.bin.upt"), dwCap, kSlack);
    EXPECT_NEAR(DownloadSizeBound(-1, "\\tmp\\Core.bin.upt"), dwCap, kSlack);
    EXPECT_NEAR(DownloadSizeBound(0x7FFFFFFF, "\\tmp\\Core.bin.upt"), dwCap, kSlack);
    EXPECT_EQ(DownloadSizeBound(5000, "\\tmp\\Core.bin.upt"), std::min<DWORD>(5000, dwCap));
    EXPECT_EQ(DownloadSizeBound(0, "\\no-such-folder\\Core.bin.upt"), kMaxDownloadBytes);
    EXPECT_EQ(DownloadSizeBound(5000, "Core.bin.upt"), 5000u);
}

TEST_P(ProgressRangeCases, KeepsTheWholeUnsignedTotalInKilobytes)
{
    ProgressRangeMessage range = ProgressRangeFor(GetParam().total);
    EXPECT_EQ(range.message, GetParam().message);
    EXPECT_EQ(range.wParam, static_cast<WPARAM>(0));
    EXPECT_EQ(range.lParam, GetParam().lParam);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgressRangeCases,
    ::testing::Values(RangeCase{0, PBM_SETRANGE, 0}, RangeCase{1023, PBM_SETRANGE, 0},
                      RangeCase{1024, PBM_SETRANGE, MAKELPARAM(0, 1)},
                      RangeCase{67107840, PBM_SETRANGE, MAKELPARAM(0, 65535)},
                      RangeCase{67108864, PBM_SETRANGE32, 65536}, RangeCase{67109888, PBM_SETRANGE32, 65537},
                      RangeCase{0x7FFFFFFF, PBM_SETRANGE32, 0x1FFFFF},
                      RangeCase{static_cast<DWORD>(-1024), PBM_SETRANGE32, 0x3FFFFF},
                      RangeCase{0xFFFFFFFF, PBM_SETRANGE32, 0x3FFFFF}));

}  // namespace
