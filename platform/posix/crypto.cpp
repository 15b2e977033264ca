#include "platform/crypto.h"

#include "platform/system.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string.h>

namespace {

// The SubjectPublicKeyInfo of an id-ecPublicKey on prime256v1 up to its
// uncompressed point's 0x04; the 64 key bytes follow it.
const unsigned char kP256PublicKeyInfoPrefix[] = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
    0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

struct KeyDeleter {
    void operator()(EVP_PKEY* pKey) const { EVP_PKEY_free(pKey); }
};
struct DigestDeleter {
    void operator()(EVP_MD_CTX* pContext) const { EVP_MD_CTX_free(pContext); }
};

struct FileCloser {
    HANDLE hFile;
    ~FileCloser() { CloseHandle(hFile); }
};

}  // namespace

bool Sha256(const char* pszPath, unsigned char digest[kSha256Size])
{
    HANDLE hFile = CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    FileCloser closer{hFile};
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), NULL) != 1)
        return false;
    static const DWORD kBlockSize = 65536;
    std::unique_ptr<unsigned char[]> block(new unsigned char[kBlockSize]);
    for (;;) {
        DWORD dwRead = 0;
        if (!ReadFile(hFile, block.get(), kBlockSize, &dwRead, NULL))
            return false;
        if (dwRead == 0)
            break;
        if (EVP_DigestUpdate(context.get(), block.get(), dwRead) != 1)
            return false;
    }
    unsigned int nSize = 0;
    return EVP_DigestFinal_ex(context.get(), digest, &nSize) == 1 && nSize == kSha256Size;
}

bool VerifyEcdsaP256Sha256(const unsigned char* pMessage, size_t nMessageSize, const unsigned char* pSignature,
                           size_t nSignatureSize, const unsigned char publicKey[kP256PublicKeySize])
{
    unsigned char keyInfo[sizeof(kP256PublicKeyInfoPrefix) + kP256PublicKeySize];
    memcpy(keyInfo, kP256PublicKeyInfoPrefix, sizeof(kP256PublicKeyInfoPrefix));
    memcpy(keyInfo + sizeof(kP256PublicKeyInfoPrefix), publicKey, kP256PublicKeySize);
    const unsigned char* pKeyInfo = keyInfo;
    // Decoding checks that the point lies on the curve.
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(d2i_PUBKEY(NULL, &pKeyInfo, sizeof(keyInfo)));
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), NULL, EVP_sha256(), NULL, key.get()) != 1)
        return false;
    // Only 1 is a good signature; 0 is a bad one and a negative value a
    // malformed one.
    return EVP_DigestVerify(context.get(), pSignature, nSignatureSize, pMessage, nMessageSize) == 1;
}
