// The signed form of the up-to-date answer: what a build with a release key
// reads from it, and every answer it refuses to believe.
#include "tests/update/signed_release_key.h"
#include "update/Authenticity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The answer as the release tool writes it and the page fetch delivers it.
std::string SignedDone(const ReleaseKey& key, const std::string& tail, const std::string& lineEnd = "\r\n")
{
    std::string signedPart = "done|" + tail;
    return signedPart + key.SignHex(signedPart) + lineEnd;
}

TEST(SignedUpToDate, YieldsItsNumberVersionAndExpiryAfterAnyLineEnd)
{
    ReleaseKey key;
    for (const char* lineEnd : {"", "\r\n", "\n"}) {
        SignedRelease release;
        std::string reply = SignedDone(key, "999999999|2.1.0|1798000000|", lineEnd);
        ASSERT_TRUE(VerifySignedUpToDate(reply.c_str(), key.PublicKey(), release)) << reply;
        EXPECT_TRUE(release.bSigned);
        EXPECT_EQ(999999999u, release.dwNumber);
        EXPECT_STREQ("2.1.0", release.strFor);
        EXPECT_EQ(1798000000LL, release.llExpires);
        EXPECT_EQ(0, release.arrDigests.GetSize());
    }
    SignedRelease release;
    ASSERT_TRUE(VerifySignedUpToDate(SignedDone(key, "1|2.1.0||").c_str(), key.PublicKey(), release));
    EXPECT_EQ(0LL, release.llExpires);
}

struct DoneCase {
    const char* name;
    // "done|" and this are signed with the key, or with a stranger's;
    // nullptr: the answer is `to` as it stands, unsigned.
    const char* tail;
    bool bStranger;
    // Applied to the signed answer: the first occurrence of `from` becomes `to`.
    const char* from;
    const char* to;
};

void PrintTo(const DoneCase& c, std::ostream* os) { *os << c.name; }

class SignedUpToDateRefusals : public ::testing::TestWithParam<DoneCase> {};

TEST_P(SignedUpToDateRefusals, RefuseTheAnswerAndYieldNothing)
{
    const DoneCase& c = GetParam();
    ReleaseKey key;
    std::string reply = c.to;
    if (c.tail != nullptr) {
        ReleaseKey stranger;
        reply = SignedDone(c.bStranger ? stranger : key, c.tail);
        size_t position = reply.find(c.from);
        if (*c.from != 0 && position != std::string::npos)
            reply.replace(position, std::string(c.from).size(), c.to);
    }
    SignedRelease release;
    release.dwNumber = 9;
    release.strFor = "stale";
    EXPECT_FALSE(VerifySignedUpToDate(reply.c_str(), key.PublicKey(), release)) << reply;
    EXPECT_FALSE(release.bSigned);
    EXPECT_EQ(0u, release.dwNumber);
    EXPECT_STREQ("", release.strFor);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignedUpToDateRefusals,
    ::testing::Values(DoneCase{"Plain", nullptr, false, "", "done\r\n"},
                      DoneCase{"SignatureMissing", nullptr, false, "", "done|4|2.1.0||\r\n"},
                      DoneCase{"SignatureByAnotherKey", "4|2.1.0||", true, "", ""},
                      DoneCase{"ChangedNumber", "4|2.1.0||", false, "|4|", "|5|"},
                      DoneCase{"ChangedVersion", "4|2.1.0||", false, "2.1.0", "2.2.0"},
                      DoneCase{"ExpiryAdded", "4|2.1.0||", false, "2.1.0||", "2.1.0|9|"},
                      DoneCase{"FurtherElementAfterSignature", "4|2.1.0||", false, "\r\n", "|\r\n"},
                      DoneCase{"FirstElementNotDone", "4|2.1.0||", false, "done|", "done |"},
                      // Validly signed, but no release tool writes them.
                      DoneCase{"ForAnyVersion", "4|*||", false, "", ""},
                      DoneCase{"ForEmpty", "4|||", false, "", ""},
                      DoneCase{"NumberZero", "0|2.1.0||", false, "", ""},
                      DoneCase{"ExpiryZero", "4|2.1.0|0|", false, "", ""},
                      // A signed manifest is no up-to-date answer, even for a version "done".
                      DoneCase{"ManifestForm", "||||4|2.1.0||", false, "", ""}),
    [](const ::testing::TestParamInfo<DoneCase>& info) { return std::string(info.param.name); });

}  // namespace
