#include "tests/update/signed_release_key.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace {

void Run(const std::string& command)
{
    ASSERT_EQ(0, system((command + " 2>/dev/null").c_str())) << command;
}

// Written here rather than taken from the updater, so that the tests check
// its hex against a reference of their own.
std::string LowercaseHex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

}  // namespace

ReleaseKey::ReleaseKey()
{
    char szTemplate[] = "/tmp/tolvane-key-XXXXXX";
    m_strFolder = mkdtemp(szTemplate);
    Run("openssl ecparam -name prime256v1 -genkey -noout -out " + m_strFolder + "/key.pem");
    Run("openssl pkey -in " + m_strFolder + "/key.pem -pubout -outform DER -out " + m_strFolder + "/public.der");
    std::string der = ReadTestFile(m_strFolder + "/public.der");
    // The point's X and Y close the 91-byte SubjectPublicKeyInfo.
    EXPECT_EQ(91u, der.size());
    if (der.size() >= kP256PublicKeySize)
        memcpy(m_publicKey, der.data() + der.size() - kP256PublicKeySize, kP256PublicKeySize);
}

ReleaseKey::~ReleaseKey()
{
    system(("rm -rf " + m_strFolder).c_str());
}

std::string ReleaseKey::SignHex(const std::string& message) const
{
    WriteTestFile(m_strFolder + "/message", message);
    std::string signature = m_strFolder + "/signature";
    Run("openssl dgst -sha256 -sign " + m_strFolder + "/key.pem -out " + signature + " " + m_strFolder + "/message");
    return LowercaseHex(ReadTestFile(signature));
}

std::string ReadTestFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteTestFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return LowercaseHex(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}
