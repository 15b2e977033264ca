// The unsigned form with its integrity elements: what a build without a key
// holds an answer to, and what it still takes as an older release wrote it.
#include "tests/update/signed_release_key.h"
#include "update/Authenticity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kDigestA = Sha256Hex("a");
const std::string kDigestCore = Sha256Hex("core");
const std::string kHead = "2.3.0|a.exe,Core.bin,|" + kDigestA + "," + kDigestCore + ",|1,4,|3|";

struct UnsignedCase {
    const char* name;
    std::string reply;
    bool accepted;
    bool checked;
};

void PrintTo(const UnsignedCase& c, std::ostream* os) { *os << c.name; }

class UnsignedManifest : public ::testing::TestWithParam<UnsignedCase> {};

TEST_P(UnsignedManifest, IsHeldToWhatItCarries)
{
    const UnsignedCase& c = GetParam();
    SignedRelease release;
    release.arrDigests.Add("stale");
    ASSERT_EQ(c.accepted, ReadUnsignedManifest(c.reply.c_str(), "2.1.0", release));
    EXPECT_EQ(c.checked, release.bChecked);
    EXPECT_FALSE(release.bSigned);
    if (!c.checked) {
        // Nothing is held to a size, and nothing stale is left behind.
        EXPECT_EQ(0, release.arrDigests.GetSize());
        EXPECT_EQ(-1, release.ExpectedSize(0));
        return;
    }
    // One piece for every listed name, the empty last one included.
    ASSERT_EQ(3, release.arrDigests.GetSize());
    EXPECT_EQ(kDigestCore, std::string(release.arrDigests[1]));
    EXPECT_EQ(1, release.ExpectedSize(0));
    EXPECT_EQ(4, release.ExpectedSize(1));
    EXPECT_EQ(-1, release.ExpectedSize(2));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsignedManifest,
    ::testing::Values(
        UnsignedCase{"an older release's two elements", "2.3.0|a.exe,Core.bin,\r\n", true, false},
        UnsignedCase{"the version it answers", kHead + "2.1.0||\r\n", true, true},
        UnsignedCase{"any version", kHead + "*||\r\n", true, true},
        UnsignedCase{"elements after the known ones", kHead + "2.1.0|||delta|more\r\n", true, true},
        UnsignedCase{"a signature is not looked at", kHead + "*||00ff\r\n", true, true},
        UnsignedCase{"another version's answer", kHead + "2.2.0||\r\n", false, false},
        UnsignedCase{"no version answered", kHead + "||\r\n", false, false},
        UnsignedCase{"a size that is no number",
                     "2.3.0|a.exe,Core.bin,|" + kDigestA + "," + kDigestCore + ",|1,x,|3|*||\r\n", false, false},
        UnsignedCase{"a size too large",
                     "2.3.0|a.exe,Core.bin,|" + kDigestA + "," + kDigestCore + ",|1,2147483648,|3|*||\r\n", false,
                     false}));

}  // namespace
