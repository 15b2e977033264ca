#include "net/Redirect.h"

#include "platform/toolkit/textrules.h"

#include <cstring>

namespace {

// Byte-wise searches over a counted text, which may hold zeros: the bytes
// searched for ("/", "?", "#", ".") are never the trail byte of a
// double-byte character. Each returns nLength when nothing is found.
int FindByte(const char* pText, int nLength, char ch, int nStart = 0)
{
    for (int i = nStart; i < nLength; ++i) {
        if (pText[i] == ch)
            return i;
    }
    return nLength;
}

int FindFirstOf(const char* pText, int nLength, LPCSTR pszSet, int nStart)
{
    for (int i = nStart; i < nLength; ++i) {
        if (pText[i] != '\0' && strchr(pszSet, pText[i]) != nullptr)
            return i;
    }
    return nLength;
}

bool StartsWith(const char* pText, int nLength, LPCSTR pszPrefix)
{
    int nPrefix = static_cast<int>(strlen(pszPrefix));
    return nLength >= nPrefix && memcmp(pText, pszPrefix, static_cast<size_t>(nPrefix)) == 0;
}

bool Equals(const char* pText, int nLength, LPCSTR pszOther)
{
    return nLength == static_cast<int>(strlen(pszOther)) && StartsWith(pText, nLength, pszOther);
}

bool IsRedirectStatus(const CHttpSocket& http)
{
    const char* pszStatus = ReplyStatus(http.m_szReplyHeader, http.m_nHeaderLength);
    return pszStatus != nullptr && pszStatus[0] == '3';
}

bool IsSchemeCharacter(char ch, bool bFirst)
{
    bool bLetter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (bFirst)
        return bLetter;
    return bLetter || (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.';
}

// A scheme is letters, digits, "+", "-" and "." from a letter on, ended by
// a colon that comes before any "/", "?" or "#".
bool HasScheme(LPCSTR pszReference)
{
    for (int i = 0; pszReference[i] != '\0'; ++i) {
        if (pszReference[i] == ':')
            return i > 0;
        if (!IsSchemeCharacter(pszReference[i], i == 0))
            return false;
    }
    return false;
}

// Drops the output's last segment: from its last "/" on, or all of it.
void RemoveLastSegment(const char* pOutput, int& nOutput)
{
    while (nOutput > 0 && pOutput[nOutput - 1] != '/')
        --nOutput;
    if (nOutput > 0)
        --nOutput;
}

// The standard removal of "." and ".." segments from a path, appended to
// strResult. The output never grows beyond the input. A last "/." or "/.."
// leaves the "/" that would be the input's only byte, which goes to the
// output as it is.
void AppendWithoutDotSegments(CString& strResult, const char* pInput, int nInput)
{
    CString strOutput;
    char* pOutput = strOutput.GetBuffer(nInput);
    int nOutput = 0;
    while (nInput > 0) {
        int nTaken = 0;
        if (StartsWith(pInput, nInput, "../")) {
            nTaken = 3;
        } else if (StartsWith(pInput, nInput, "./")) {
            nTaken = 2;
        } else if (StartsWith(pInput, nInput, "/./")) {
            nTaken = 2;
        } else if (Equals(pInput, nInput, "/.")) {
            pOutput[nOutput++] = '/';
            nTaken = 2;
        } else if (StartsWith(pInput, nInput, "/../")) {
            nTaken = 3;
            RemoveLastSegment(pOutput, nOutput);
        } else if (Equals(pInput, nInput, "/..")) {
            RemoveLastSegment(pOutput, nOutput);
            pOutput[nOutput++] = '/';
            nTaken = 3;
        } else if (Equals(pInput, nInput, ".") || Equals(pInput, nInput, "..")) {
            nTaken = nInput;
        } else {
            nTaken = FindByte(pInput, nInput, '/', pInput[0] == '/' ? 1 : 0);
            memcpy(pOutput + nOutput, pInput, static_cast<size_t>(nTaken));
            nOutput += nTaken;
        }
        pInput += nTaken;
        nInput -= nTaken;
    }
    strResult += CString(pOutput, nOutput);
}

void AppendBytes(CString& strResult, const char* pText, int nLength)
{
    strResult += CString(pText, nLength);
}

int FollowFromDepth(const CString& strUrl, bool bWholeHeader, CFinalReply& reply, int nFailure, int nRedirections,
                    LPCSTR pszExtraFields)
{
    CHttpSocket http;
    RequestReplyHeader(http, strUrl, pszExtraFields);
    if (!http.m_bHeaderDone || (bWholeHeader && !EndsHeader(http.m_szReplyHeader, http.m_nHeaderLength)))
        return nFailure;

    CString strTarget;
    RedirectDecision redirect = DecideRedirection(http, strUrl, strTarget);
    if (redirect == kRedirectNone)
        return reply.Use(http, strUrl);
    if (redirect == kRedirectRefused || nRedirections >= kMaxRedirections)
        return nFailure;
    // This level's connection stays open until the nested level returns.
    int nResult = FollowFromDepth(strTarget, bWholeHeader, reply, nFailure, nRedirections + 1, pszExtraFields);
    http.Close();
    return nResult;
}

}  // namespace

BOOL ResolveReference(const CString& strBaseUrl, LPCSTR pszReference, CString& strTarget)
{
    if (pszReference == nullptr || HasScheme(pszReference))
        return FALSE;
    const char* pBase = strBaseUrl;
    const int nBase = strBaseUrl.GetLength();
    int nSchemeEnd = nBase;
    for (int i = 0; i + 3 <= nBase; ++i) {
        if (memcmp(pBase + i, "://", 3) == 0) {
            nSchemeEnd = i;
            break;
        }
    }
    if (nSchemeEnd == nBase || nSchemeEnd == 0)
        return FALSE;
    // The base's path, query and fragment follow its authority; the
    // fragment is never used.
    const int nAuthorityEnd = FindFirstOf(pBase, nBase, "/?#", nSchemeEnd + 3);
    const char* pBaseRest = pBase + nAuthorityEnd;
    const int nBaseRest = FindByte(pBaseRest, nBase - nAuthorityEnd, '#');
    const int nBaseQuery = FindByte(pBaseRest, nBaseRest, '?');

    const char* pRef = pszReference;
    const int nRef = FindByte(pRef, static_cast<int>(strlen(pszReference)), '#');
    const int nQuery = FindByte(pRef, nRef, '?');

    CString strResult;
    if (StartsWith(pRef, nRef, "//")) {
        // A network path: another server under the same scheme.
        int nPathStart = FindFirstOf(pRef, nRef, "/?", 2);
        int nRefQuery = FindByte(pRef, nRef, '?', nPathStart);
        AppendBytes(strResult, pBase, nSchemeEnd + 1);
        AppendBytes(strResult, pRef, nPathStart);
        AppendWithoutDotSegments(strResult, pRef + nPathStart, nRefQuery - nPathStart);
        AppendBytes(strResult, pRef + nRefQuery, nRef - nRefQuery);
    } else {
        AppendBytes(strResult, pBase, nAuthorityEnd);
        if (nQuery == 0) {
            // Only a query (or nothing): the same path.
            AppendBytes(strResult, pBaseRest, nBaseQuery);
            if (nRef == 0)
                AppendBytes(strResult, pBaseRest + nBaseQuery, nBaseRest - nBaseQuery);
            else
                AppendBytes(strResult, pRef, nRef);
        } else if (pRef[0] == '/') {
            AppendWithoutDotSegments(strResult, pRef, nQuery);
            AppendBytes(strResult, pRef + nQuery, nRef - nQuery);
        } else {
            // The base's directory, up to its last "/", then the path.
            int nDirectory = nBaseQuery;
            while (nDirectory > 0 && pBaseRest[nDirectory - 1] != '/')
                --nDirectory;
            CString strPath = nDirectory == 0 ? CString("/") : CString(pBaseRest, nDirectory);
            strPath += CString(pRef, nQuery);
            AppendWithoutDotSegments(strResult, strPath, strPath.GetLength());
            AppendBytes(strResult, pRef + nQuery, nRef - nQuery);
        }
    }
    strTarget = strResult;
    return TRUE;
}

RedirectDecision DecideRedirection(CHttpSocket& http, const CString& strRequestUrl, CString& strTarget)
{
    char szLocation[256] = "";
    if (http.FindHeaderValue("Location", szLocation, sizeof szLocation) >= static_cast<int>(sizeof szLocation))
        return kRedirectRefused;
    if (IsRedirectionTarget(szLocation)) {
        // A request made over TLS is never sent on in the clear: that would
        // hand the file to whoever sits on the path.
        if (StartsWith(strRequestUrl, strRequestUrl.GetLength(), "https://") &&
            strncmp(szLocation, "https://", 8) != 0)
            return kRedirectRefused;
        strTarget = szLocation;
        return kRedirectFollow;
    }
    // A reference is followed only from a redirection: a success may carry
    // a Content-Location that names the very same resource.
    if (szLocation[0] == '\0' || !IsRedirectStatus(http) || HasScheme(szLocation))
        return kRedirectNone;
    return ResolveReference(strRequestUrl, szLocation, strTarget) ? kRedirectFollow : kRedirectRefused;
}

int FollowRedirections(const CString& strUrl, bool bWholeHeader, CFinalReply& reply, int nFailure,
                       LPCSTR pszExtraFields)
{
    return FollowFromDepth(strUrl, bWholeHeader, reply, nFailure, 0, pszExtraFields);
}
