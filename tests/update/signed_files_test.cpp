// The platform's digest and signature check, and the check of staged files
// against the digests of a signed manifest.
#include "tests/update/signed_release_key.h"
#include "update/Authenticity.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

namespace {

class StagedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szTemplate[] = "/tmp/tolvane-staged-XXXXXX";
        m_strDir = std::string(mkdtemp(szTemplate)) + "/";
        WriteTestFile(m_strDir + "a.exe.upt", "new reader");
        WriteTestFile(m_strDir + "Core.bin.upt", std::string(200000, 'c'));
        // The files sit at positions 0 and 2 of their list; position 1 was
        // not selected, and its digest belongs to no staged file.
        AddFile(0, "a.exe");
        AddFile(2, "Core.bin");
        m_arrDigests.Add(Sha256Hex("new reader").c_str());
        m_arrDigests.Add(Sha256Hex("unused").c_str());
        m_arrDigests.Add(Sha256Hex(std::string(200000, 'c')).c_str());
    }
    void TearDown() override { system(("rm -rf " + m_strDir).c_str()); }

    void AddFile(int nPosition, const std::string& name)
    {
        ListedFile file;
        file.nPosition = nPosition;
        file.strName = name.c_str();
        file.strStagingPath = (m_strDir + name + ".upt").c_str();
        m_files.push_back(file);
    }

    std::string m_strDir;
    ListedFiles m_files;
    CStringArray m_arrDigests;
};

TEST_F(StagedFiles, AreAcceptedWhenEveryDigestMatches)
{
    EXPECT_TRUE(VerifyStagedFiles(m_files, m_arrDigests));
}

TEST_F(StagedFiles, AreRefusedForOneFlippedByte)
{
    std::string core = ReadTestFile(m_strDir + "Core.bin.upt");
    core[150000] ^= 0x01;
    WriteTestFile(m_strDir + "Core.bin.upt", core);
    EXPECT_FALSE(VerifyStagedFiles(m_files, m_arrDigests));
}

TEST_F(StagedFiles, AreRefusedWhenOneIsMissingOrTheCountsDiffer)
{
    CStringArray arrOneDigest;
    arrOneDigest.Add(m_arrDigests[0]);
    EXPECT_FALSE(VerifyStagedFiles(m_files, arrOneDigest));
    unlink((m_strDir + "a.exe.upt").c_str());
    EXPECT_FALSE(VerifyStagedFiles(m_files, m_arrDigests));
}

TEST_F(StagedFiles, AreRefusedForADigestTextOtherThanItsLowercaseForm)
{
    // Unsigned manifests are not checked for well-formed digests before the
    // download: a text that is not exactly the digest must never match.
    std::string digest = Sha256Hex("new reader");
    std::string upper = digest;
    for (char& ch : upper)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    for (const std::string& text : {upper, digest + "0", digest.substr(0, 63), std::string()}) {
        m_arrDigests.SetAt(0, text.c_str());
        EXPECT_FALSE(VerifyStagedFiles(m_files, m_arrDigests)) << text;
    }
}

TEST(PlatformSha256, GivesTheStandardDigestsOfSmallAndEmptyFiles)
{
    char szTemplate[] = "/tmp/tolvane-sha-XXXXXX";
    std::string dir = mkdtemp(szTemplate);
    WriteTestFile(dir + "/abc", "abc");
    WriteTestFile(dir + "/empty", "");
    unsigned char digest[kSha256Size];
    ASSERT_TRUE(Sha256((dir + "/abc").c_str(), digest));
    EXPECT_EQ(0xba, digest[0]);
    EXPECT_EQ(0xad, digest[31]);
    ASSERT_TRUE(Sha256((dir + "/empty").c_str(), digest));
    EXPECT_EQ(0xe3, digest[0]);
    EXPECT_EQ(0x55, digest[31]);
    EXPECT_FALSE(Sha256((dir + "/absent").c_str(), digest));
    system(("rm -rf " + dir).c_str());
}

std::string Bytes(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

bool Verify(const std::string& message, const std::string& signature, const unsigned char* key)
{
    return VerifyEcdsaP256Sha256(reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                 reinterpret_cast<const unsigned char*>(signature.data()), signature.size(), key);
}

TEST(PlatformSignature, AcceptsOnlyTheKeysOwnSignatureOverTheExactMessage)
{
    ReleaseKey key;
    std::string signature = Bytes(key.SignHex("message"));
    EXPECT_TRUE(Verify("message", signature, key.PublicKey()));
    EXPECT_FALSE(Verify("messagE", signature, key.PublicKey()));
    EXPECT_FALSE(Verify("message", signature.substr(0, signature.size() - 1), key.PublicKey()));
    EXPECT_FALSE(Verify("message", "", key.PublicKey()));

    unsigned char offCurve[kP256PublicKeySize];
    memcpy(offCurve, key.PublicKey(), sizeof(offCurve));
    offCurve[63] ^= 0x01;
    EXPECT_FALSE(Verify("message", signature, offCurve));
}

}  // namespace
