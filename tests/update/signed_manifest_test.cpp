// The signed form of the manifest: what a build with a release key accepts,
// and the digests it pairs with the names it will download.
#include "tests/update/signed_release_key.h"
#include "update/Authenticity.h"
#include "update/ListedFiles.h"
#include "update/Manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const std::string kDigestA = Sha256Hex("a");
const std::string kDigestCore = Sha256Hex("core");
const std::string kDigestUnsafe = Sha256Hex("unsafe");
const std::string kVersion = "2.2.0";
const std::string kList = "a.exe,Core.bin,..\\x.dll,";
const std::string kDigests = kDigestA + "," + kDigestCore + "," + kDigestUnsafe + ",";
const std::string kSizes = "1,4,6,";
// Release number, the version answered, the expiry.
const std::string kRelease = "7|*|";

// The reply as the page fetch delivers it: the line, then CR LF.
std::string Signed(const ReleaseKey& key, const std::string& version, const std::string& list,
                   const std::string& digests, const std::string& sizes = kSizes,
                   const std::string& release = kRelease)
{
    std::string signedPart = version + "|" + list + "|" + digests + "|" + sizes + "|" + release + "|";
    return signedPart + key.SignHex(signedPart) + "\r\n";
}

struct ManifestCase {
    const char* name;
    // Builds the reply from the build's key and a stranger's key.
    std::function<std::string(const ReleaseKey& key, const ReleaseKey& stranger)> reply;
};

void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }

std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to)
{
    size_t position = text.find(from);
    if (position != std::string::npos)
        text.replace(position, from.size(), to);
    return text;
}

class SignedManifestRefusals : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(SignedManifestRefusals, RefuseTheManifestAndYieldNothing)
{
    ReleaseKey key;
    ReleaseKey stranger;
    SignedRelease release;
    release.arrDigests.Add("stale");
    release.arrSizes.push_back(1);
    release.dwNumber = 9;
    std::string reply = GetParam().reply(key, stranger);
    EXPECT_FALSE(VerifySignedManifest(reply.c_str(), key.PublicKey(), release)) << reply;
    EXPECT_FALSE(release.bSigned);
    EXPECT_EQ(0, release.arrDigests.GetSize());
    EXPECT_EQ(0u, release.arrSizes.size());
    EXPECT_EQ(0u, release.dwNumber);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignedManifestRefusals,
    ::testing::Values(
        ManifestCase{"PlainManifest", [](const ReleaseKey&, const ReleaseKey&) { return kVersion + "|" + kList + "\r\n"; }},
        ManifestCase{"MissingSignature",
                     [](const ReleaseKey&, const ReleaseKey&) {
                         return kVersion + "|" + kList + "|" + kDigests + "|" + kSizes + "|" + kRelease + "\r\n";
                     }},
        ManifestCase{"FormWithoutSizesAndRelease",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         std::string signedPart = kVersion + "|" + kList + "|" + kDigests + "|";
                         return signedPart + key.SignHex(signedPart) + "\r\n";
                     }},
        ManifestCase{"EmptySignature",
                     [](const ReleaseKey&, const ReleaseKey&) {
                         return kVersion + "|" + kList + "|" + kDigests + "|" + kSizes + "|" + kRelease + "|\r\n";
                     }},
        ManifestCase{"SignatureByAnotherKey",
                     [](const ReleaseKey&, const ReleaseKey& stranger) { return Signed(stranger, kVersion, kList, kDigests); }},
        ManifestCase{"ChangedList",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         return ReplaceFirst(Signed(key, kVersion, kList, kDigests), "a.exe", "b.exe");
                     }},
        ManifestCase{"ChangedVersion",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         return ReplaceFirst(Signed(key, kVersion, kList, kDigests), "2.2.0", "2.2.1");
                     }},
        ManifestCase{"ChangedDigest",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         return ReplaceFirst(Signed(key, kVersion, kList, kDigests), kDigestCore, kDigestA);
                     }},
        ManifestCase{"FlippedSignatureDigit",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         std::string reply = Signed(key, kVersion, kList, kDigests);
                         char& digit = reply[reply.size() - 4];
                         digit = digit == '0' ? '1' : '0';
                         return reply;
                     }},
        ManifestCase{"UppercaseSignature",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         std::string reply = Signed(key, kVersion, kList, kDigests);
                         for (size_t i = reply.rfind('|') + 1; i < reply.size(); i++)
                             reply[i] = static_cast<char>(toupper(static_cast<unsigned char>(reply[i])));
                         return reply;
                     }},
        ManifestCase{"TextAfterSignature",
                     [](const ReleaseKey& key, const ReleaseKey&) { return Signed(key, kVersion, kList, kDigests) + "x"; }},
        ManifestCase{"FurtherElementAfterSignature",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         return ReplaceFirst(Signed(key, kVersion, kList, kDigests), "\r\n", "|\r\n");
                     }},
        ManifestCase{"SignedButDigestMissing",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         return Signed(key, kVersion, kList, kDigestA + "," + kDigestCore + ",");
                     }},
        ManifestCase{"SignedButDigestWithoutFinalComma",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         return Signed(key, kVersion, kList, kDigestA + "," + kDigestCore + "," + kDigestUnsafe);
                     }},
        ManifestCase{"SignedButDigestTooShort",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         return Signed(key, kVersion, kList,
                                       kDigestA.substr(1) + "," + kDigestCore + "," + kDigestUnsafe + ",");
                     }},
        ManifestCase{"SignedButDigestNotHex",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         return Signed(key, kVersion, kList, ReplaceFirst(kDigests, kDigestA.substr(0, 1), "g"));
                     }},
        ManifestCase{"ChangedSize",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         return ReplaceFirst(Signed(key, kVersion, kList, kDigests), "|1,4,6,|", "|1,5,6,|");
                     }},
        ManifestCase{"ChangedReleaseNumber",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         return ReplaceFirst(Signed(key, kVersion, kList, kDigests), "|7|*|", "|8|*|");
                     }},
        ManifestCase{"ChangedVersionAnswered",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         return ReplaceFirst(Signed(key, kVersion, kList, kDigests), "|7|*|", "|7|2.1.0|");
                     }},
        ManifestCase{"ExpiryAdded",
                     [](const ReleaseKey& key, const ReleaseKey&) {
                         std::string reply = Signed(key, kVersion, kList, kDigests, kSizes, "7|*|1");
                         return ReplaceFirst(reply, "|7|*|1|", "|7|*|9|");
                     }}),
    [](const ::testing::TestParamInfo<ManifestCase>& info) { return std::string(info.param.name); });


struct SignedFieldCase {
    const char* name;
    const char* sizes;
    const char* release;  // number|for|expires
};

void PrintTo(const SignedFieldCase& c, std::ostream* os) { *os << c.name; }

class SignedFieldRefusals : public ::testing::TestWithParam<SignedFieldCase> {};

// Fields that the key signed but that no release tool writes.
TEST_P(SignedFieldRefusals, RefuseAValidlySignedManifestWithAMalformedField)
{
    ReleaseKey key;
    std::string reply = Signed(key, kVersion, kList, kDigests, GetParam().sizes, GetParam().release);
    SignedRelease release;
    EXPECT_FALSE(VerifySignedManifest(reply.c_str(), key.PublicKey(), release)) << reply;
    EXPECT_FALSE(release.bSigned);
    EXPECT_EQ(0, release.arrDigests.GetSize());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignedFieldRefusals,
    ::testing::Values(SignedFieldCase{"SizeMissing", "1,4,", "7|*|"},
                      SignedFieldCase{"SizesWithoutFinalComma", "1,4,6", "7|*|"},
                      SignedFieldCase{"SizeEmpty", "1,,6,", "7|*|"}, SignedFieldCase{"SizeNegative", "1,-4,6,", "7|*|"},
                      SignedFieldCase{"SizeWithBlank", "1, 4,6,", "7|*|"},
                      SignedFieldCase{"SizeAbove31Bits", "1,2147483648,6,", "7|*|"},
                      SignedFieldCase{"ReleaseEmpty", kSizes.c_str(), "|*|"},
                      SignedFieldCase{"ReleaseZero", kSizes.c_str(), "0|*|"},
                      SignedFieldCase{"ReleaseTenDigits", kSizes.c_str(), "1000000000|*|"},
                      SignedFieldCase{"ReleaseNotDecimal", kSizes.c_str(), "7a|*|"},
                      SignedFieldCase{"ForEmpty", kSizes.c_str(), "7||"},
                      SignedFieldCase{"ExpiryNotDecimal", kSizes.c_str(), "7|*|tomorrow"},
                      SignedFieldCase{"ExpiryZero", kSizes.c_str(), "7|*|0"}),
    [](const ::testing::TestParamInfo<SignedFieldCase>& info) { return std::string(info.param.name); });

TEST(SignedManifest, AcceptsItsSignatureAndPairsDigestsAndSizesByListPosition)
{
    ReleaseKey key;
    // The unsafe name sits between the two used ones: every digest and size
    // keeps its position, so the used names still meet their own.
    const std::string list = "a.exe,..\\x.dll,Core.bin,";
    const std::string digests = kDigestA + "," + kDigestUnsafe + "," + kDigestCore + ",";
    std::string reply = Signed(key, kVersion, list, digests, "1,6,2147483647,", "999999999|2.1.0|1798000000");
    SignedRelease release;
    ASSERT_TRUE(VerifySignedManifest(reply.c_str(), key.PublicKey(), release)) << reply;
    const CStringArray& arrDigests = release.arrDigests;
    EXPECT_TRUE(release.bSigned);
    EXPECT_EQ(999999999u, release.dwNumber);
    EXPECT_STREQ("2.1.0", release.strFor);
    EXPECT_EQ(1798000000LL, release.llExpires);
    ASSERT_EQ(3u, release.arrSizes.size());
    EXPECT_EQ(1, release.ExpectedSize(0));
    EXPECT_EQ(2147483647, release.ExpectedSize(2));
    EXPECT_EQ(-1, release.ExpectedSize(3));

    CStringArray arrParts, arrFileList;
    SplitText(reply.c_str(), "|", arrParts);
    SplitText(arrParts[1], ",", arrFileList);
    ListedFiles files;
    SelectListedFiles(arrFileList, "http://update.test/down/", "D:\\Q\\", files);
    ASSERT_EQ(2u, files.size());
    EXPECT_STREQ("a.exe", files[0].strName);
    EXPECT_EQ(kDigestA, std::string(arrDigests[files[0].nPosition]));
    EXPECT_STREQ("Core.bin", files[1].strName);
    EXPECT_EQ(kDigestCore, std::string(arrDigests[files[1].nPosition]));
    EXPECT_EQ(2147483647, release.ExpectedSize(files[1].nPosition));
}

TEST(SignedManifest, AcceptsAnyLineEndAfterTheSignatureAndAnEmptyList)
{
    ReleaseKey key;
    for (const char* tail : {"", "\r\n", "\r\r\n", "\n"}) {
        std::string signedPart = kVersion + "||||1|*||";
        std::string reply = signedPart + key.SignHex(signedPart) + tail;
        SignedRelease release;
        EXPECT_TRUE(VerifySignedManifest(reply.c_str(), key.PublicKey(), release)) << reply;
        EXPECT_EQ(0, release.arrDigests.GetSize());
        EXPECT_EQ(0LL, release.llExpires);
    }
}

TEST(SignedManifest, DoubleByteNameWithBarTrailByteStaysOneElement)
{
    ReleaseKey key;
    // A code page 936 character whose trail byte is 0x7C, the byte of "|":
    // it separates nothing, and the signed bytes are the received ones.
    const std::string name = "\x81\x7C.txt";
    std::string reply = Signed(key, kVersion, name + ",", kDigestA + ",", "1,");
    SignedRelease release;
    ASSERT_TRUE(VerifySignedManifest(reply.c_str(), key.PublicKey(), release)) << reply;
    ASSERT_EQ(1, release.arrDigests.GetSize());
    EXPECT_EQ(kDigestA, std::string(release.arrDigests[0]));
}

}  // namespace
