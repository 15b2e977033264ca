// The TLS policy's rules on their own, as both builds apply them to the
// algorithms they read from a certificate.
#include "platform/tls/policy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kRsa[] = "1.2.840.113549.1.1.1";
const char kEc[] = "1.2.840.10045.2.1";

TEST(TlsPolicy, KeysBelowTheirSizeOrOfOtherKindsAreRefused)
{
    const struct {
        const char* oid;
        unsigned bits;
        bool allowed;
    } cases[] = {
        {kRsa, 2048, true},
        {kRsa, 4096, true},
        {kRsa, 2047, false},
        {kRsa, 1024, false},
        {"1.2.840.113549.1.1.10", 2048, true},  // RSA-PSS
        {"1.2.840.113549.1.1.10", 1024, false},
        {kEc, 256, true},
        {kEc, 521, true},
        {kEc, 224, false},
        {"1.2.840.10040.4.1", 3072, false},  // DSA
        {"1.3.101.112", 256, false},         // Ed25519
        {"", 4096, false},
        {nullptr, 4096, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TlsKeyRefusal(c.oid, c.bits) == nullptr, c.allowed) << (c.oid ? c.oid : "null") << " " << c.bits;
}

TEST(TlsPolicy, SignaturesOverSha1OrMd5AreRefused)
{
    const struct {
        const char* oid;
        bool allowed;
    } cases[] = {
        {"1.2.840.113549.1.1.11", true},  // sha256WithRSAEncryption
        {"1.2.840.113549.1.1.12", true},  // sha384WithRSAEncryption
        {"1.2.840.10045.4.3.2", true},    // ecdsa-with-SHA256
        {"1.2.840.113549.1.1.5", false},  // sha1WithRSAEncryption
        {"1.2.840.113549.1.1.4", false},  // md5WithRSAEncryption
        {"1.2.840.113549.1.1.2", false},  // md2WithRSAEncryption
        {"1.3.14.3.2.29", false},         // sha1WithRSASignature (OIW)
        {"1.2.840.10045.4.1", false},     // ecdsa-with-SHA1
        {"1.2.840.10040.4.3", false},     // dsa-with-sha1
        {"1.2.840.113549.1.1.50", true},  // a longer identifier is another one
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TlsSignatureRefusal(c.oid) == nullptr, c.allowed) << (c.oid ? c.oid : "null");
}

TEST(TlsPolicy, OnlyStrictDottedQuadsAreAddresses)
{
    const struct {
        const char* host;
        bool address;
        unsigned char bytes[4];
    } cases[] = {
        {"10.1.2.3", true, {10, 1, 2, 3}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"256.1.2.3", false, {}},
        {"010.1.2.3", false, {}},
        {"10.1.2", false, {}},
        {"10.1.2.3.4", false, {}},
        {"10.1.2.3.", false, {}},
        {"10..2.3", false, {}},
        {"1000.1.2.3", false, {}},
        {"0x0a.1.2.3", false, {}},
        {"10.1.2.3 ", false, {}},
        {"update.tolvane.test", false, {}},
        {"::1", false, {}},
        {"", false, {}},
        {nullptr, false, {}},
    };
    for (const auto& c : cases) {
        unsigned char bytes[4] = {};
        std::string host = c.host ? c.host : "null";
        ASSERT_EQ(TlsHostAddress(c.host, bytes), c.address) << host;
        if (c.address) {
            EXPECT_EQ(std::string(bytes, bytes + 4), std::string(c.bytes, c.bytes + 4)) << host;
        }
    }
}

}  // namespace
