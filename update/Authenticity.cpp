#include "update/Authenticity.h"

#include "platform/toolkit/runlog.h"
#include "platform/toolkit/textrules.h"
#include "update/Manifest.h"
#include "update/ReleaseRules.h"

#include <time.h>

namespace {

// X||Y of the release key in hex, or empty for a build that checks nothing.
const char kBuiltInPublicKey[] = TOLVANE_UPDATE_PUBLIC_KEY_XY;

// The elements of the signed form, in their order.
enum SignedElement {
    kVersionElement,
    kNamesElement,
    kDigestsElement,
    kSizesElement,
    kReleaseElement,
    kForElement,
    kExpiresElement,
    kSignatureElement,
    kSignedElementCount
};
// The elements of the signed up-to-date answer, in their order; release, for
// and expires follow each other as in the signed manifest.
enum UpToDateElement {
    kDoneElement,
    kDoneReleaseElement,
    kDoneForElement,
    kDoneExpiresElement,
    kDoneSignatureElement,
    kUpToDateElementCount
};
const int kMaxSizeDigits = 10;
const int kMaxReleaseDigits = 9;
const int kMaxExpiryDigits = 18;
const int kDigestTextLength = 2 * static_cast<int>(kSha256Size);
// A DER signature of P-256 is at most 72 bytes.
const int kMaxSignatureBytes = 72;

// Decodes lowercase hex of at most nCapacity bytes; false for any other
// character or an odd length.
bool DecodeHex(const CString& strHex, unsigned char* pBytes, int nCapacity, int* pnSize)
{
    int nLength = strHex.GetLength();
    if (nLength % 2 != 0 || nLength / 2 > nCapacity)
        return false;
    const char* pszHex = strHex;
    for (int i = 0; i < nLength; i += 2) {
        int nHigh = LowerHexDigitValue(pszHex[i]);
        int nLow = LowerHexDigitValue(pszHex[i + 1]);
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

// True when strHex is the lowercase hex text of the bytes, compared in place.
bool IsHexOf(const CString& strHex, const unsigned char* pBytes, size_t nSize)
{
    if (static_cast<size_t>(strHex.GetLength()) != 2 * nSize)
        return false;
    const char* pszHex = strHex;
    for (size_t i = 0; i < nSize; i++) {
        if (pszHex[2 * i] != LowerHexDigit(pBytes[i] >> 4u) || pszHex[2 * i + 1] != LowerHexDigit(pBytes[i]))
            return false;
    }
    return true;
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

// A decimal element of 1 to nMaxDigits digits, at most llMax.
bool ParseDecimalElement(const CString& strText, int nMaxDigits, long long llMax, long long* pllValue)
{
    return ParseBoundedDecimal(strText, strText.GetLength(), nMaxDigits, llMax, pllValue);
}

// The release number, the version it answers and its expiry: the element
// nRelease and the two after it.
bool ParseReleaseElements(const CStringArray& arrParts, int nRelease, SignedRelease& release)
{
    long long llNumber = 0;
    if (!ParseDecimalElement(arrParts[nRelease], kMaxReleaseDigits, 999999999, &llNumber) || llNumber == 0)
        return false;
    release.dwNumber = static_cast<DWORD>(llNumber);
    release.strFor = arrParts[nRelease + 1];
    if (release.strFor.IsEmpty())
        return false;
    release.llExpires = 0;
    const CString& strExpires = arrParts[nRelease + 2];
    return strExpires.IsEmpty() ||
           (ParseDecimalElement(strExpires, kMaxExpiryDigits, 999999999999999999LL, &release.llExpires) &&
            release.llExpires != 0);
}

// The last element is the signature over the reply's bytes up to the last
// "|"; pszWhat names the reply in the log.
bool VerifySignatureElement(const CStringArray& arrParts, const unsigned char publicKey[kP256PublicKeySize],
                            const char* pszWhat)
{
    int nLast = arrParts.GetSize() - 1;
    unsigned char signature[kMaxSignatureBytes];
    int nSignatureSize = 0;
    if (!DecodeHex(WithoutLineEnds(arrParts[nLast]), signature, kMaxSignatureBytes, &nSignatureSize)) {
        RunLog(CString("refused: ") + pszWhat + "'s signature is no hex text of a signature");
        return false;
    }
    // The pieces rejoined are the reply's own bytes up to the last "|".
    CString strSigned;
    for (int i = 0; i < nLast; i++)
        strSigned += arrParts[i] + "|";
    if (!VerifyEcdsaP256Sha256(reinterpret_cast<const unsigned char*>(static_cast<const char*>(strSigned)),
                               static_cast<size_t>(strSigned.GetLength()), signature,
                               static_cast<size_t>(nSignatureSize), publicKey)) {
        RunLog(CString("refused: ") + pszWhat + "'s signature does not match the release key");
        return false;
    }
    return true;
}

// The digests and sizes of the listed pieces, each at its piece's position:
// the selection of the files to use is made once, elsewhere, and pairs by
// position. Both lists have an entry, followed by ",", for every listed name.
bool ParseFileElements(const CStringArray& arrParts, SignedRelease& release)
{
    CStringArray arrFileList;
    CStringArray arrDigestList;
    CStringArray arrSizeList;
    SplitText(arrParts[kNamesElement], ",", arrFileList);
    SplitText(arrParts[kDigestsElement], ",", arrDigestList);
    SplitText(arrParts[kSizesElement], ",", arrSizeList);
    int nCount = arrFileList.GetSize();
    if (arrDigestList.GetSize() != nCount || !arrDigestList[nCount - 1].IsEmpty() ||
        arrSizeList.GetSize() != nCount || !arrSizeList[nCount - 1].IsEmpty())
        return false;
    for (int i = 0; i + 1 < nCount; i++) {
        long long llSize = 0;
        if (!IsDigestText(arrDigestList[i]) || !ParseDecimalElement(arrSizeList[i], kMaxSizeDigits, 0x7FFFFFFF, &llSize))
            return false;
        release.arrDigests.Add(arrDigestList[i]);
        release.arrSizes.push_back(static_cast<LONG>(llSize));
    }
    return true;
}

void Clear(SignedRelease& release)
{
    release.bSigned = false;
    release.bChecked = false;
    release.arrDigests.RemoveAll();
    release.arrSizes.clear();
    release.dwNumber = 0;
    release.strFor.Empty();
    release.llExpires = 0;
}

bool BuiltInKey(unsigned char publicKey[kP256PublicKeySize])
{
    int nSize = 0;
    return DecodeHex(kBuiltInPublicKey, publicKey, static_cast<int>(kP256PublicKeySize), &nSize) &&
           nSize == static_cast<int>(kP256PublicKeySize);
}

// What a verified signature vouches for, held to the release rules with the
// installation's record and the system clock; emptied when refused.
bool AcceptHereNow(SignedRelease& release, const CString& strVersion, const CString& strDirectory)
{
    if (!AcceptSignedRelease(release, strVersion, ReadReleaseRecord(strDirectory),
                             static_cast<long long>(time(NULL)))) {
        Clear(release);
        return false;
    }
    return true;
}

}  // namespace

LONG SignedRelease::ExpectedSize(int nPosition) const
{
    if (!bChecked || nPosition < 0 || static_cast<size_t>(nPosition) >= arrSizes.size())
        return -1;
    return arrSizes[static_cast<size_t>(nPosition)];
}

bool VerifySignedManifest(const CString& strReply, const unsigned char publicKey[kP256PublicKeySize],
                          SignedRelease& release)
{
    Clear(release);
    CStringArray arrParts;
    SplitText(strReply, "|", arrParts);
    if (arrParts.GetSize() != kSignedElementCount) {
        RunLog("refused: the manifest is not signed (" + RunLogNumber(static_cast<DWORD>(arrParts.GetSize())) +
               " parts, a signed one has " + RunLogNumber(kSignedElementCount) + ")");
        return false;
    }

    if (!VerifySignatureElement(arrParts, publicKey, "the manifest"))
        return false;

    if (!ParseFileElements(arrParts, release) || !ParseReleaseElements(arrParts, kReleaseElement, release)) {
        RunLog("refused: the signed manifest's digests, sizes, number or expiry are malformed");
        Clear(release);
        return false;
    }
    release.bSigned = true;
    release.bChecked = true;
    return true;
}

bool ReadUnsignedManifest(const CString& strReply, const CString& strVersion, SignedRelease& release)
{
    Clear(release);
    CStringArray arrParts;
    SplitText(strReply, "|", arrParts);
    if (arrParts.GetSize() < kSignedElementCount)
        return true;
    // A malformed digest matches no file, so the staged files' check refuses
    // it; the number and the expiry keep nothing out without a signature.
    SplitText(arrParts[kDigestsElement], ",", release.arrDigests);
    CStringArray arrSizeList;
    SplitText(arrParts[kSizesElement], ",", arrSizeList);
    release.strFor = arrParts[kForElement];
    for (int i = 0; i + 1 < arrSizeList.GetSize(); i++) {
        long long llSize = 0;
        if (!ParseDecimalElement(arrSizeList[i], kMaxSizeDigits, 0x7FFFFFFF, &llSize)) {
            RunLog("refused: the manifest's sizes are malformed");
            Clear(release);
            return false;
        }
        release.arrSizes.push_back(static_cast<LONG>(llSize));
    }
    if (!AcceptsVersion(release, strVersion)) {
        Clear(release);
        return false;
    }
    release.bChecked = true;
    return true;
}

bool VerifyStagedFiles(const ListedFiles& files, const CStringArray& arrDigests)
{
    for (const ListedFile& file : files) {
        if (!VerifyStagedFile(file, arrDigests))
            return false;
    }
    return true;
}

bool HasDigest(const CString& strPath, const CString& strDigest)
{
    unsigned char digest[kSha256Size];
    return Sha256(strPath, digest) && IsHexOf(strDigest, digest, sizeof(digest));
}

bool VerifyStagedFile(const ListedFile& file, const CStringArray& arrDigests)
{
    if (file.nPosition < 0 || file.nPosition >= arrDigests.GetSize() ||
        !HasDigest(file.strStagingPath, arrDigests[file.nPosition])) {
        RunLog("refused: " + file.strUrl + " does not match its listed digest");
        return false;
    }
    return true;
}

bool IsSignedBuild()
{
    return kBuiltInPublicKey[0] != 0;
}

bool CheckManifestAuthenticity(const CString& strReply, const CString& strVersion, const CString& strDirectory,
                               SignedRelease& release)
{
    Clear(release);
    if (kBuiltInPublicKey[0] == 0)
        return ReadUnsignedManifest(strReply, strVersion, release);
    unsigned char publicKey[kP256PublicKeySize];
    return BuiltInKey(publicKey) && VerifySignedManifest(strReply, publicKey, release) &&
           AcceptHereNow(release, strVersion, strDirectory);
}

bool CheckJoinedFile(const ListedFile& file, const SignedRelease& release)
{
    return !release.bChecked || VerifyStagedFile(file, release.arrDigests);
}

bool CheckStagedFiles(const ListedFiles& files, const SignedRelease& release)
{
    if (kBuiltInPublicKey[0] == 0 && !release.bChecked)
        return true;
    return release.bChecked && VerifyStagedFiles(files, release.arrDigests);
}

bool VerifySignedUpToDate(const CString& strReply, const unsigned char publicKey[kP256PublicKeySize],
                          SignedRelease& release)
{
    Clear(release);
    CStringArray arrParts;
    SplitText(strReply, "|", arrParts);
    if (arrParts.GetSize() != kUpToDateElementCount || arrParts[kDoneElement] != "done") {
        RunLog("refused: the up-to-date answer is not signed");
        return false;
    }
    if (!VerifySignatureElement(arrParts, publicKey, "the up-to-date answer"))
        return false;
    // An answer for any version ("*") would hold every installation at its own.
    if (!ParseReleaseElements(arrParts, kDoneReleaseElement, release) || release.strFor == "*") {
        RunLog("refused: the signed up-to-date answer's number, version or expiry are malformed");
        Clear(release);
        return false;
    }
    release.bSigned = true;
    return true;
}

bool CheckUpToDateAuthenticity(const CString& strReply, const CString& strVersion, const CString& strDirectory)
{
    if (kBuiltInPublicKey[0] == 0)
        return true;
    unsigned char publicKey[kP256PublicKeySize];
    SignedRelease release;
    return BuiltInKey(publicKey) && VerifySignedUpToDate(strReply, publicKey, release) &&
           AcceptHereNow(release, strVersion, strDirectory);
}
