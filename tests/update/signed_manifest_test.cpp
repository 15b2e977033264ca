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

// The reply as the page fetch delivers it: the line, then CR LF.
std::string Signed(const ReleaseKey& key, const std::string& version, const std::string& list,
                   const std::string& digests)
{
    std::string signedPart = version + "|" + list + "|" + digests + "|";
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

TEST_P(SignedManifestRefusals, RefuseTheManifestAndYieldNoDigests)
{
    ReleaseKey key;
    ReleaseKey stranger;
    CStringArray arrDigests;
    arrDigests.Add("stale");
    std::string reply = GetParam().reply(key, stranger);
    EXPECT_FALSE(VerifySignedManifest(reply.c_str(), key.PublicKey(), arrDigests)) << reply;
    EXPECT_EQ(0, arrDigests.GetSize());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignedManifestRefusals,
    ::testing::Values(
        ManifestCase{"PlainManifest", [](const ReleaseKey&, const ReleaseKey&) { return kVersion + "|" + kList + "\r\n"; }},
        ManifestCase{"MissingSignature",
                     [](const ReleaseKey&, const ReleaseKey&) { return kVersion + "|" + kList + "|" + kDigests + "\r\n"; }},
        ManifestCase{"EmptySignature",
                     [](const ReleaseKey&, const ReleaseKey&) { return kVersion + "|" + kList + "|" + kDigests + "|\r\n"; }},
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
                     }}),
    [](const ::testing::TestParamInfo<ManifestCase>& info) { return std::string(info.param.name); });

TEST(SignedManifest, AcceptsItsSignatureAndPairsDigestsWithTheSelectedFiles)
{
    ReleaseKey key;
    // The unsafe name sits between the two used ones: every digest keeps
    // its position, so the used names still meet their own digests.
    const std::string list = "a.exe,..\\x.dll,Core.bin,";
    const std::string digests = kDigestA + "," + kDigestUnsafe + "," + kDigestCore + ",";
    std::string reply = Signed(key, kVersion, list, digests);
    CStringArray arrDigests;
    ASSERT_TRUE(VerifySignedManifest(reply.c_str(), key.PublicKey(), arrDigests)) << reply;
    ASSERT_EQ(3, arrDigests.GetSize());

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
}

TEST(SignedManifest, AcceptsAnyLineEndAfterTheSignatureAndAnEmptyList)
{
    ReleaseKey key;
    for (const char* tail : {"", "\r\n", "\r\r\n", "\n"}) {
        std::string signedPart = kVersion + "|||";
        std::string reply = signedPart + key.SignHex(signedPart) + tail;
        CStringArray arrDigests;
        EXPECT_TRUE(VerifySignedManifest(reply.c_str(), key.PublicKey(), arrDigests)) << reply;
        EXPECT_EQ(0, arrDigests.GetSize());
    }
}

TEST(SignedManifest, DoubleByteNameWithBarTrailByteStaysOneElement)
{
    ReleaseKey key;
    // A code page 936 character whose trail byte is 0x7C, the byte of "|":
    // it separates nothing, and the signed bytes are the received ones.
    const std::string name = "\x81\x7C.txt";
    std::string reply = Signed(key, kVersion, name + ",", kDigestA + ",");
    CStringArray arrDigests;
    ASSERT_TRUE(VerifySignedManifest(reply.c_str(), key.PublicKey(), arrDigests)) << reply;
    ASSERT_EQ(1, arrDigests.GetSize());
    EXPECT_EQ(kDigestA, std::string(arrDigests[0]));
}

}  // namespace
