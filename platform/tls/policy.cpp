/*
 * Decides whether a certificate's key and signature algorithms are acceptable, and tells IPv4
 * literals from host names. The key check accepts only the kinds it lists, while the signature
 * check refuses only the identifiers in its table and lets any other through. The functions keep
 * no state between calls, so they can be called in any order.
 */
#include "platform/tls/policy.h"

#include <string.h>

// A const at namespace scope is local to its file by default; the extern declarations in the
// header are what let other files link to these texts.
const char kTlsRefusedSetup[] = "the TLS client could not be set up";
const char kTlsRefusedHandshake[] = "the TLS handshake failed";
const char kTlsRefusedVersion[] = "the server speaks a TLS version older than 1.2";
const char kTlsRefusedChain[] = "the certificate does not chain to a trusted root";
const char kTlsRefusedTime[] = "a certificate of the chain has expired or is not valid yet";
const char kTlsRefusedName[] = "the certificate is made out to another name";
const char kTlsRefusedAddress[] = "the certificate holds no IP entry for the address";

namespace {

const char kRsa[] = "1.2.840.113549.1.1.1";
const char kRsaPss[] = "1.2.840.113549.1.1.10";
const char kEc[] = "1.2.840.10045.2.1";

// Signatures over MD2, MD4, MD5 and SHA-1, with RSA, DSA and ECDSA, under
// their PKCS and their older OIW identifiers.
const char* const kWeakSignatures[] = {
    "1.2.840.113549.1.1.2",  // md2WithRSAEncryption
    "1.2.840.113549.1.1.3",  // md4WithRSAEncryption
    "1.2.840.113549.1.1.4",  // md5WithRSAEncryption
    "1.2.840.113549.1.1.5",  // sha1WithRSAEncryption
    "1.3.14.3.2.3",          // md5WithRSA
    "1.3.14.3.2.13",         // dsaWithSHA
    "1.3.14.3.2.27",         // dsaWithSHA1
    "1.3.14.3.2.29",         // sha1WithRSASignature
    "1.2.840.10040.4.3",     // dsa-with-sha1
    "1.2.840.10045.4.1",     // ecdsa-with-SHA1
};

}  // namespace

const char* TlsKeyRefusal(const char* pszKeyAlgorithmOid, unsigned nBits)
{
    if (pszKeyAlgorithmOid == NULL)
        return "a certificate's key is of an unknown kind";
    // Both RSA identifiers share one limit: 2048 bits pass, 2047 do not.
    if (strcmp(pszKeyAlgorithmOid, kRsa) == 0 || strcmp(pszKeyAlgorithmOid, kRsaPss) == 0)
        return nBits >= 2048 ? NULL : "a certificate's RSA key is shorter than 2048 bits";
    if (strcmp(pszKeyAlgorithmOid, kEc) == 0)
        return nBits >= 256 ? NULL : "a certificate's EC key is shorter than 256 bits";
    return "a certificate's key is neither RSA nor EC";
}

const char* TlsSignatureRefusal(const char* pszSignatureOid)
{
    if (pszSignatureOid == NULL)
        return "a certificate is signed with an unknown algorithm";
    for (size_t i = 0; i < sizeof kWeakSignatures / sizeof kWeakSignatures[0]; ++i) {
        if (strcmp(pszSignatureOid, kWeakSignatures[i]) == 0)
            return "a certificate below the root is signed with SHA-1 or MD5";
    }
    return NULL;
}

// Parses strictly from left to right and stores each number as soon as it is read, so address may
// be partly overwritten when the result is false: "10.0.x" has already stored 10 and 0.
bool TlsHostAddress(const char* pszHost, unsigned char address[4])
{
    if (pszHost == NULL)
        return false;
    const char* p = pszHost;
    for (int i = 0; i < 4; ++i) {
        // The first number has no dot before it, so p moves here only from the second one on.
        if (i > 0 && *p++ != '.')
            return false;
        // A lone 0 passes, but "01" does not. p[1] is read only after p[0] proved to be '0', so it
        // is at worst the terminator.
        if (*p < '0' || *p > '9' || (p[0] == '0' && p[1] >= '0' && p[1] <= '9'))
            return false;
        unsigned nPart = 0;
        for (int nDigits = 0; *p >= '0' && *p <= '9'; ++p) {
            // Stopping at the fourth digit keeps nPart at 999 or less, so it cannot overflow.
            if (++nDigits > 3)
                return false;
            nPart = nPart * 10 + static_cast<unsigned>(*p - '0');
        }
        if (nPart > 255)
            return false;
        address[i] = static_cast<unsigned char>(nPart);
    }
    return *p == '\0';
}
