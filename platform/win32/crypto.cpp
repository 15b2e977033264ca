#include "platform/crypto.h"

#include "platform/system.h"

#include <bcrypt.h>
#include <string.h>

namespace {

const size_t kCoordinateSize = 32;

// CNG exists from Windows Vista on, while the updater also starts on XP.
// bcrypt.dll is therefore loaded when first needed instead of imported, so
// a build that checks nothing needs nothing new, and on a system without it
// every check fails.
struct BcryptFunctions {
    decltype(&BCryptOpenAlgorithmProvider) OpenAlgorithmProvider;
    decltype(&BCryptCloseAlgorithmProvider) CloseAlgorithmProvider;
    decltype(&BCryptCreateHash) CreateHash;
    decltype(&BCryptHashData) HashData;
    decltype(&BCryptFinishHash) FinishHash;
    decltype(&BCryptDestroyHash) DestroyHash;
    decltype(&BCryptImportKeyPair) ImportKeyPair;
    decltype(&BCryptDestroyKey) DestroyKey;
    decltype(&BCryptVerifySignature) VerifySignature;
};

template <typename Function>
bool Resolve(HMODULE hModule, const char* pszName, Function& function)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(hModule, pszName)));
    return function != NULL;
}

// The module stays loaded for the life of the process; two threads that
// race here resolve the same addresses.
const BcryptFunctions* Bcrypt()
{
    static BcryptFunctions functions;
    static volatile LONG nState = 0;
    if (nState == 1)
        return &functions;
    if (nState == 2)
        return NULL;
    HMODULE hModule = LoadLibraryA("bcrypt.dll");
    bool bResolved = hModule != NULL && Resolve(hModule, "BCryptOpenAlgorithmProvider", functions.OpenAlgorithmProvider) &&
                     Resolve(hModule, "BCryptCloseAlgorithmProvider", functions.CloseAlgorithmProvider) &&
                     Resolve(hModule, "BCryptCreateHash", functions.CreateHash) &&
                     Resolve(hModule, "BCryptHashData", functions.HashData) &&
                     Resolve(hModule, "BCryptFinishHash", functions.FinishHash) &&
                     Resolve(hModule, "BCryptDestroyHash", functions.DestroyHash) &&
                     Resolve(hModule, "BCryptImportKeyPair", functions.ImportKeyPair) &&
                     Resolve(hModule, "BCryptDestroyKey", functions.DestroyKey) &&
                     Resolve(hModule, "BCryptVerifySignature", functions.VerifySignature);
    InterlockedExchange(&nState, bResolved ? 1 : 2);
    return bResolved ? &functions : NULL;
}

// Reads one DER INTEGER at pData[*pPosition] as a 32-byte big-endian value.
// CNG takes r and s as fixed-width numbers, while DER writes them minimal
// and signed, so a leading zero byte may come or go.
bool ReadDerInteger(const unsigned char* pData, size_t nSize, size_t* pPosition, unsigned char value[kCoordinateSize])
{
    size_t nPosition = *pPosition;
    if (nSize - nPosition < 2 || pData[nPosition] != 0x02)
        return false;
    size_t nLength = pData[nPosition + 1];
    nPosition += 2;
    if (nLength == 0 || nLength > 0x7F || nLength > nSize - nPosition)
        return false;
    const unsigned char* pValue = pData + nPosition;
    *pPosition = nPosition + nLength;
    while (nLength > 0 && *pValue == 0) {
        pValue++;
        nLength--;
    }
    if (nLength > kCoordinateSize)
        return false;
    memset(value, 0, kCoordinateSize);
    memcpy(value + kCoordinateSize - nLength, pValue, nLength);
    return true;
}

// The DER SEQUENCE of r and s, as `openssl dgst -sign` writes it, turned
// into the r||s form CNG verifies.
bool DerSignatureToRaw(const unsigned char* pSignature, size_t nSize, unsigned char raw[2 * kCoordinateSize])
{
    if (nSize < 2 || pSignature[0] != 0x30 || pSignature[1] > 0x7F || pSignature[1] != nSize - 2)
        return false;
    size_t nPosition = 2;
    if (!ReadDerInteger(pSignature, nSize, &nPosition, raw) ||
        !ReadDerInteger(pSignature, nSize, &nPosition, raw + kCoordinateSize))
        return false;
    return nPosition == nSize;
}

class Algorithm {
public:
    explicit Algorithm(LPCWSTR pszName)
    {
        if (Bcrypt() == NULL || !BCRYPT_SUCCESS(Bcrypt()->OpenAlgorithmProvider(&m_hAlgorithm, pszName, NULL, 0)))
            m_hAlgorithm = NULL;
    }
    ~Algorithm()
    {
        if (m_hAlgorithm != NULL)
            Bcrypt()->CloseAlgorithmProvider(m_hAlgorithm, 0);
    }
    BCRYPT_ALG_HANDLE Get() const { return m_hAlgorithm; }

private:
    BCRYPT_ALG_HANDLE m_hAlgorithm = NULL;
};

class Hash {
public:
    explicit Hash(const Algorithm& algorithm)
    {
        if (algorithm.Get() == NULL ||
            !BCRYPT_SUCCESS(Bcrypt()->CreateHash(algorithm.Get(), &m_hHash, NULL, 0, NULL, 0, 0)))
            m_hHash = NULL;
    }
    ~Hash()
    {
        if (m_hHash != NULL)
            Bcrypt()->DestroyHash(m_hHash);
    }
    bool Add(const unsigned char* pData, size_t nSize)
    {
        return BCRYPT_SUCCESS(Bcrypt()->HashData(m_hHash, const_cast<PUCHAR>(pData), static_cast<ULONG>(nSize), 0));
    }
    bool Finish(unsigned char digest[kSha256Size])
    {
        return BCRYPT_SUCCESS(Bcrypt()->FinishHash(m_hHash, digest, kSha256Size, 0));
    }
    bool IsOpen() const { return m_hHash != NULL; }

private:
    BCRYPT_HASH_HANDLE m_hHash = NULL;
};

struct FileCloser {
    HANDLE hFile;
    ~FileCloser() { CloseHandle(hFile); }
};

struct KeyDestroyer {
    BCRYPT_KEY_HANDLE hKey;
    ~KeyDestroyer() { Bcrypt()->DestroyKey(hKey); }
};

}  // namespace

bool Sha256(const char* pszPath, unsigned char digest[kSha256Size])
{
    HANDLE hFile = CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    FileCloser closer{hFile};
    Algorithm sha256(BCRYPT_SHA256_ALGORITHM);
    Hash hash(sha256);
    if (!hash.IsOpen())
        return false;
    static const DWORD kBlockSize = 65536;
    unsigned char* pBlock = new unsigned char[kBlockSize];
    bool bRead = true;
    for (;;) {
        DWORD dwRead = 0;
        if (!ReadFile(hFile, pBlock, kBlockSize, &dwRead, NULL)) {
            bRead = false;
            break;
        }
        if (dwRead == 0)
            break;
        if (!hash.Add(pBlock, dwRead)) {
            bRead = false;
            break;
        }
    }
    delete[] pBlock;
    return bRead && hash.Finish(digest);
}

bool VerifyEcdsaP256Sha256(const unsigned char* pMessage, size_t nMessageSize, const unsigned char* pSignature,
                           size_t nSignatureSize, const unsigned char publicKey[kP256PublicKeySize])
{
    unsigned char rawSignature[2 * kCoordinateSize];
    if (!DerSignatureToRaw(pSignature, nSignatureSize, rawSignature))
        return false;

    unsigned char digest[kSha256Size];
    Algorithm sha256(BCRYPT_SHA256_ALGORITHM);
    Hash hash(sha256);
    if (!hash.IsOpen() || !hash.Add(pMessage, nMessageSize) || !hash.Finish(digest))
        return false;

    unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + kP256PublicKeySize];
    BCRYPT_ECCKEY_BLOB header;
    header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    header.cbKey = kCoordinateSize;
    memcpy(blob, &header, sizeof(header));
    memcpy(blob + sizeof(header), publicKey, kP256PublicKeySize);

    Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
    if (ecdsa.Get() == NULL)
        return false;
    BCRYPT_KEY_HANDLE hKey = NULL;
    if (!BCRYPT_SUCCESS(Bcrypt()->ImportKeyPair(ecdsa.Get(), NULL, BCRYPT_ECCPUBLIC_BLOB, &hKey, blob, sizeof(blob), 0)))
        return false;
    KeyDestroyer destroyer{hKey};
    NTSTATUS status = Bcrypt()->VerifySignature(hKey, NULL, digest, sizeof(digest), rawSignature, sizeof(rawSignature), 0);
    // Only success itself counts; STATUS_INVALID_SIGNATURE and every other
    // status are refusals.
    return status == 0;
}
