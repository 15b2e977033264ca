#include "net/Redirect.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

bool StartsWith(const std::string& strText, const char* pszPrefix)
{
    return strText.compare(0, strlen(pszPrefix), pszPrefix) == 0;
}

// The status's three digits are the 10th to 12th bytes of the header.
bool IsRedirectStatus(const CHttpSocket& http)
{
    return http.m_nHeaderLength >= 12 && http.m_szReplyHeader[9] == '3';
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

void RemoveLastSegment(std::string& strOutput)
{
    size_t nSlash = strOutput.rfind('/');
    strOutput.erase(nSlash == std::string::npos ? 0 : nSlash);
}

// The standard removal of "." and ".." segments from a path. The bytes
// searched for ("/" and ".") are never the trail byte of a double-byte
// character, so the path is walked byte by byte.
std::string RemoveDotSegments(std::string strInput)
{
    std::string strOutput;
    while (!strInput.empty()) {
        if (StartsWith(strInput, "../")) {
            strInput.erase(0, 3);
        } else if (StartsWith(strInput, "./")) {
            strInput.erase(0, 2);
        } else if (StartsWith(strInput, "/./")) {
            strInput.replace(0, 3, "/");
        } else if (strInput == "/.") {
            strInput = "/";
        } else if (StartsWith(strInput, "/../")) {
            strInput.replace(0, 4, "/");
            RemoveLastSegment(strOutput);
        } else if (strInput == "/..") {
            strInput = "/";
            RemoveLastSegment(strOutput);
        } else if (strInput == "." || strInput == "..") {
            strInput.clear();
        } else {
            size_t nEnd = strInput.find('/', strInput[0] == '/' ? 1 : 0);
            if (nEnd == std::string::npos)
                nEnd = strInput.size();
            strOutput.append(strInput, 0, nEnd);
            strInput.erase(0, nEnd);
        }
    }
    return strOutput;
}

}  // namespace

BOOL ResolveReference(const CString& strBaseUrl, LPCSTR pszReference, CString& strTarget)
{
    if (pszReference == nullptr || HasScheme(pszReference))
        return FALSE;
    std::string strBase(static_cast<LPCSTR>(strBaseUrl), static_cast<size_t>(strBaseUrl.GetLength()));
    size_t nSchemeEnd = strBase.find("://");
    if (nSchemeEnd == std::string::npos || nSchemeEnd == 0)
        return FALSE;
    size_t nAuthorityEnd = strBase.find_first_of("/?#", nSchemeEnd + 3);
    if (nAuthorityEnd == std::string::npos)
        nAuthorityEnd = strBase.size();
    std::string strBaseRest = strBase.substr(nAuthorityEnd);
    strBaseRest.erase(std::min(strBaseRest.find('#'), strBaseRest.size()));
    size_t nBaseQuery = std::min(strBaseRest.find('?'), strBaseRest.size());
    std::string strBasePath = strBaseRest.substr(0, nBaseQuery);

    std::string strReference(pszReference);
    strReference.erase(std::min(strReference.find('#'), strReference.size()));
    size_t nQuery = std::min(strReference.find('?'), strReference.size());
    std::string strPath = strReference.substr(0, nQuery);
    std::string strQuery = strReference.substr(nQuery);

    std::string strResult;
    if (StartsWith(strReference, "//")) {
        // A network path: another server under the same scheme.
        size_t nPathStart = std::min(strReference.find_first_of("/?", 2), strReference.size());
        size_t nRefQuery = std::min(strReference.find('?', nPathStart), strReference.size());
        strResult = strBase.substr(0, nSchemeEnd + 1) + strReference.substr(0, nPathStart) +
                    RemoveDotSegments(strReference.substr(nPathStart, nRefQuery - nPathStart)) +
                    strReference.substr(nRefQuery);
    } else {
        std::string strOrigin = strBase.substr(0, nAuthorityEnd);
        if (strPath.empty()) {
            // Only a query (or nothing): the same path.
            strResult = strOrigin + strBasePath + (strQuery.empty() ? strBaseRest.substr(nBaseQuery) : strQuery);
        } else if (strPath[0] == '/') {
            strResult = strOrigin + RemoveDotSegments(strPath) + strQuery;
        } else {
            size_t nLastSlash = strBasePath.rfind('/');
            std::string strDirectory = nLastSlash == std::string::npos ? "/" : strBasePath.substr(0, nLastSlash + 1);
            strResult = strOrigin + RemoveDotSegments(strDirectory + strPath) + strQuery;
        }
    }
    strTarget = CString(strResult.c_str(), static_cast<int>(strResult.size()));
    return TRUE;
}

RedirectDecision DecideRedirection(CHttpSocket& http, const CString& strRequestUrl, CString& strTarget)
{
    char szLocation[256] = "";
    if (http.FindHeaderValue("Location", szLocation, sizeof szLocation) >= static_cast<int>(sizeof szLocation))
        return kRedirectRefused;
    if (IsRedirectionTarget(szLocation)) {
        strTarget = szLocation;
        return kRedirectFollow;
    }
    // A reference is followed only from a redirection: a success may carry
    // a Content-Location that names the very same resource.
    if (szLocation[0] == '\0' || !IsRedirectStatus(http) || HasScheme(szLocation))
        return kRedirectNone;
    return ResolveReference(strRequestUrl, szLocation, strTarget) ? kRedirectFollow : kRedirectRefused;
}
