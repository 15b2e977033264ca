#include "update/Authenticity.h"

#include "update/Manifest.h"

namespace {

// X||Y of the release key in hex, or empty for a build that checks nothing.
const char kBuiltInPublicKey[] = TOLVANE_UPDATE_PUBLIC_KEY_XY;

// Elements of the signed form: version, list, digests, signature.
const int kSignedElementCount = 4;
const int kDigestTextLength = 2 * static_cast<int>(kSha256Size);
// A DER signature of P-256 is at most 72 bytes.
const int kMaxSignatureBytes = 72;

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes lowercase hex of at most nCapacity bytes; false for any other
// character or an odd length.
bool DecodeHex(const CString& strHex, unsigned char* pBytes, int nCapacity, int* pnSize)
{
    int nLength = strHex.GetLength();
    if (nLength % 2 != 0 || nLength / 2 > nCapacity)
        return false;
    const char* pszHex = strHex;
    for (int i = 0; i < nLength; i += 2) {
        int nHigh = HexValue(pszHex[i]);
        int nLow = HexValue(pszHex[i + 1]);
        if (nHigh < 0 || nLow < 0)
            return false;
        pBytes[i / 2] = static_cast<unsigned char>(nHigh * 16 + nLow);
    }
    *pnSize = nLength / 2;
    return true;
}

bool IsDigestText(const CString& strDigest)
{
    unsigned char digest[kSha256Size];
    int nSize = 0;
    return strDigest.GetLength() == kDigestTextLength &&
           DecodeHex(strDigest, digest, static_cast<int>(kSha256Size), &nSize);
}

CString EncodeHex(const unsigned char* pBytes, size_t nSize)
{
    static const char kDigits[] = "0123456789abcdef";
    CString strHex;
    for (size_t i = 0; i < nSize; i++) {
        char pair[3] = {kDigits[pBytes[i] >> 4], kDigits[pBytes[i] & 0x0F], 0};
        strHex += pair;
    }
    return strHex;
}

// The signature element without the line ends that the page fetch adds.
CString WithoutLineEnds(const CString& strText)
{
    int nLength = strText.GetLength();
    const char* pszText = strText;
    while (nLength > 0 && (pszText[nLength - 1] == '\r' || pszText[nLength - 1] == '\n'))
        nLength--;
    return strText.Left(nLength);
}

bool BuiltInKey(unsigned char publicKey[kP256PublicKeySize])
{
    int nSize = 0;
    return DecodeHex(kBuiltInPublicKey, publicKey, static_cast<int>(kP256PublicKeySize), &nSize) &&
           nSize == static_cast<int>(kP256PublicKeySize);
}

}  // namespace

bool VerifySignedManifest(const CString& strReply, const unsigned char publicKey[kP256PublicKeySize],
                          CStringArray& arrDigests)
{
    arrDigests.RemoveAll();
    CStringArray arrParts;
    SplitText(strReply, "|", arrParts);
    if (arrParts.GetSize() != kSignedElementCount)
        return false;

    unsigned char signature[kMaxSignatureBytes];
    int nSignatureSize = 0;
    if (!DecodeHex(WithoutLineEnds(arrParts[3]), signature, kMaxSignatureBytes, &nSignatureSize))
        return false;
    // The pieces rejoined are the reply's own bytes up to the third "|".
    CString strSigned = arrParts[0] + "|" + arrParts[1] + "|" + arrParts[2] + "|";
    if (!VerifyEcdsaP256Sha256(reinterpret_cast<const unsigned char*>(static_cast<const char*>(strSigned)),
                               static_cast<size_t>(strSigned.GetLength()), signature,
                               static_cast<size_t>(nSignatureSize), publicKey))
        return false;

    CStringArray arrFileList;
    CStringArray arrDigestList;
    SplitText(arrParts[1], ",", arrFileList);
    SplitText(arrParts[2], ",", arrDigestList);
    if (arrDigestList.GetSize() != arrFileList.GetSize() || !arrDigestList[arrDigestList.GetSize() - 1].IsEmpty())
        return false;
    // Every listed piece keeps its digest at its own position; the selection
    // of the files to use is made once, elsewhere, and pairs by position.
    for (int i = 0; i + 1 < arrFileList.GetSize(); i++) {
        if (!IsDigestText(arrDigestList[i])) {
            arrDigests.RemoveAll();
            return false;
        }
        arrDigests.Add(arrDigestList[i]);
    }
    return true;
}

bool VerifyStagedFiles(const ListedFiles& files, const CStringArray& arrDigests)
{
    for (const ListedFile& file : files) {
        unsigned char digest[kSha256Size];
        if (file.nPosition < 0 || file.nPosition >= arrDigests.GetSize() || !Sha256(file.strStagingPath, digest) ||
            EncodeHex(digest, sizeof(digest)) != arrDigests[file.nPosition])
            return false;
    }
    return true;
}

bool CheckManifestAuthenticity(const CString& strReply, CStringArray& arrDigests)
{
    arrDigests.RemoveAll();
    if (kBuiltInPublicKey[0] == 0)
        return true;
    unsigned char publicKey[kP256PublicKeySize];
    return BuiltInKey(publicKey) && VerifySignedManifest(strReply, publicKey, arrDigests);
}

bool CheckStagedFiles(const ListedFiles& files, const CStringArray& arrDigests)
{
    if (kBuiltInPublicKey[0] == 0)
        return true;
    return VerifyStagedFiles(files, arrDigests);
}
