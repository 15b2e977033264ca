// WinInet's URL canonicaliser and splitter for the posix build, over
// libcurl's URL interface. libcurl decides what a valid URL is and what its
// parts are; this file only shapes its answers the way WinInet hands them out.
#include "platform/system.h"
#include "platform/posix/seams.h"
#include "platform/wideurl.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

namespace {

class UrlHandle {
public:
    UrlHandle() : m_pUrl(curl_url()) {}
    ~UrlHandle() { curl_url_cleanup(m_pUrl); }
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;
    CURLU* Get() const { return m_pUrl; }

    // The part as libcurl gives it, raw (not decoded), or false when the URL has none.
    bool Part(CURLUPart part, std::string& value, unsigned int flags = 0) const
    {
        char* pszPart = nullptr;
        if (curl_url_get(m_pUrl, part, &pszPart, flags) != CURLUE_OK) {
            return false;
        }
        value = pszPart;
        curl_free(pszPart);
        return true;
    }

private:
    CURLU* m_pUrl;
};

DWORD UrlErrorCode(CURLUcode code)
{
    switch (code) {
    case CURLUE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case CURLUE_UNSUPPORTED_SCHEME:
    case CURLUE_BAD_SCHEME:
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    default:
        return ERROR_INTERNET_INVALID_URL;
    }
}

bool IsBlankOrControl(unsigned char ch) { return ch <= 0x20 || ch == 0x7F; }

// WinInet drops blanks around a URL and escapes those inside (a version text
// with a blank in it ends up in the check URL); libcurl refuses raw blanks, so
// they are escaped before it sees the text. Everything else, "%" escapes and
// double-byte characters included, stays as it is.
std::string EscapeBlanks(const char* pszUrl, size_t length)
{
    size_t first = 0;
    while (first < length && IsBlankOrControl(static_cast<unsigned char>(pszUrl[first]))) {
        ++first;
    }
    while (length > first && IsBlankOrControl(static_cast<unsigned char>(pszUrl[length - 1]))) {
        --length;
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(length - first);
    for (size_t i = first; i < length; ++i) {
        unsigned char ch = static_cast<unsigned char>(pszUrl[i]);
        if (IsBlankOrControl(ch)) {
            escaped += '%';
            escaped += kHex[ch >> 4];
            escaped += kHex[ch & 0x0F];
        } else {
            escaped += static_cast<char>(ch);
        }
    }
    return escaped;
}

struct SchemeName {
    const char* pszName;
    INTERNET_SCHEME nScheme;
};

const SchemeName kSchemes[] = {
    {"http", INTERNET_SCHEME_HTTP},     {"https", INTERNET_SCHEME_HTTPS}, {"ftp", INTERNET_SCHEME_FTP},
    {"gopher", INTERNET_SCHEME_GOPHER}, {"file", INTERNET_SCHEME_FILE},   {"news", INTERNET_SCHEME_NEWS},
    {"mailto", INTERNET_SCHEME_MAILTO}, {"socks", INTERNET_SCHEME_SOCKS},
};

INTERNET_SCHEME SchemeOf(const std::string& strScheme)
{
    for (const SchemeName& scheme : kSchemes) {
        if (strcasecmp(scheme.pszName, strScheme.c_str()) == 0) {
            return scheme.nScheme;
        }
    }
    return INTERNET_SCHEME_UNKNOWN;
}

// One part of the URL as a span of the caller's text.
struct Span {
    size_t offset = 0;
    size_t length = 0;
    bool present = false;
};

// Finds libcurl's parts in the caller's text, in the order a URL writes them.
// A part that does not stand where it should (libcurl rewrote it) makes the
// URL one this splitter cannot point into.
class SpanFinder {
public:
    explicit SpanFinder(const std::string& strUrl) : m_strUrl(strUrl) {}

    bool Take(const std::string& strPart, Span& span)
    {
        if (m_strUrl.size() - m_cursor < strPart.size() ||
            strncasecmp(m_strUrl.c_str() + m_cursor, strPart.c_str(), strPart.size()) != 0) {
            return false;
        }
        span.offset = m_cursor;
        span.length = strPart.size();
        span.present = true;
        m_cursor += strPart.size();
        return true;
    }

    bool Skip(const char* pszText)
    {
        size_t length = strlen(pszText);
        if (m_strUrl.compare(m_cursor, length, pszText) != 0) {
            return false;
        }
        m_cursor += length;
        return true;
    }

    Span Rest(bool present)
    {
        Span span;
        span.offset = m_cursor;
        span.length = m_strUrl.size() - m_cursor;
        span.present = present;
        m_cursor = m_strUrl.size();
        return span;
    }

    bool AtPathStart() const { return m_cursor < m_strUrl.size() && m_strUrl[m_cursor] == '/'; }

    size_t Cursor() const { return m_cursor; }

    // The path runs up to the query or fragment, or the end.
    Span TakePath()
    {
        size_t end = m_strUrl.find_first_of("?#", m_cursor);
        if (end == std::string::npos) {
            end = m_strUrl.size();
        }
        Span span;
        span.offset = m_cursor;
        span.length = end - m_cursor;
        span.present = true;
        m_cursor = end;
        return span;
    }

private:
    const std::string& m_strUrl;
    size_t m_cursor = 0;
};

// Hands one part out as WinInet does: with no buffer, a pointer into the
// caller's URL; with a buffer, a zero-terminated copy, or the needed size
// when the buffer is too small.
bool GiveComponent(LPCSTR lpszUrl, const Span& span, LPSTR& lpszComponent, DWORD& dwLength)
{
    if (dwLength == 0 && lpszComponent == nullptr) {
        return true;
    }
    if (lpszComponent == nullptr) {
        lpszComponent = span.present ? const_cast<LPSTR>(lpszUrl + span.offset) : nullptr;
        dwLength = static_cast<DWORD>(span.length);
        return true;
    }
    if (span.length + 1 > dwLength) {
        dwLength = static_cast<DWORD>(span.length + 1);
        return false;
    }
    memcpy(lpszComponent, lpszUrl + span.offset, span.length);
    lpszComponent[span.length] = '\0';
    dwLength = static_cast<DWORD>(span.length);
    return true;
}

// The canonical URL, or the error that WinInet would set for it (0 on success).
DWORD CanonicalForm(LPCSTR lpszUrl, std::string& strCanonical)
{
    std::string strEscaped = EscapeBlanks(lpszUrl, strlen(lpszUrl));
    UrlHandle url;
    CURLUcode code = curl_url_set(url.Get(), CURLUPART_URL, strEscaped.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code == CURLUE_OK && !url.Part(CURLUPART_URL, strCanonical)) {
        code = CURLUE_MALFORMED_INPUT;
    }
    return code == CURLUE_OK ? 0 : UrlErrorCode(code);
}

// The answer of Wine's narrow canonicaliser, which works on the wide form: the
// length counts characters, a double-byte one as one, and no more than that
// length and one bytes are written, so a text with double-byte characters
// comes back cut and without a terminator.
BOOL CanonicalizeCountingCharacters(const std::string& strCanonical, LPSTR lpszBuffer, LPDWORD lpdwBufferLength)
{
    DWORD dwCharacters = 0;
    for (size_t i = 0; i < strCanonical.size(); ++i, ++dwCharacters) {
        if (IsDBCSLeadByte(static_cast<BYTE>(strCanonical[i])) && i + 1 < strCanonical.size()) {
            ++i;
        }
    }
    if (lpszBuffer == nullptr || dwCharacters + 1 > *lpdwBufferLength) {
        *lpdwBufferLength = dwCharacters + 1;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    size_t nWritten = std::min(strCanonical.size() + 1, static_cast<size_t>(dwCharacters) + 1);
    memcpy(lpszBuffer, strCanonical.c_str(), nWritten);
    *lpdwBufferLength = dwCharacters;
    return TRUE;
}

}  // namespace

BOOL WINAPI InternetCanonicalizeUrlA(LPCSTR lpszUrl, LPSTR lpszBuffer, LPDWORD lpdwBufferLength, DWORD dwFlags)
{
    (void)dwFlags;
    if (lpszUrl == nullptr || lpdwBufferLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string strCanonical;
    DWORD dwError = CanonicalForm(lpszUrl, strCanonical);
    if (dwError != 0) {
        SetLastError(dwError);
        return FALSE;
    }
    if (TolvaneUrlCanonicalizerCountsCharacters()) {
        return CanonicalizeCountingCharacters(strCanonical, lpszBuffer, lpdwBufferLength);
    }
    if (lpszBuffer == nullptr || strCanonical.size() + 1 > *lpdwBufferLength) {
        *lpdwBufferLength = static_cast<DWORD>(strCanonical.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(lpszBuffer, strCanonical.c_str(), strCanonical.size() + 1);
    *lpdwBufferLength = static_cast<DWORD>(strCanonical.size());
    return TRUE;
}

// This canonicaliser works on the bytes, so its wide form gives the same text.
char* CanonicalizeUrlAsWideText(const char* pszUrl)
{
    std::string strForm;
    if (pszUrl == nullptr || CanonicalForm(pszUrl, strForm) != 0) {
        return nullptr;
    }
    char* pszCanonical = new (std::nothrow) char[strForm.size() + 1];
    if (pszCanonical != nullptr) {
        memcpy(pszCanonical, strForm.c_str(), strForm.size() + 1);
    }
    return pszCanonical;
}

BOOL WINAPI InternetCrackUrlA(LPCSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTSA lpUrlComponents)
{
    (void)dwFlags;
    if (lpszUrl == nullptr || lpUrlComponents == nullptr ||
        lpUrlComponents->dwStructSize != sizeof(URL_COMPONENTSA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string strUrl(lpszUrl, dwUrlLength != 0 ? dwUrlLength : strlen(lpszUrl));
    UrlHandle url;
    // The path is split as written: a splitter that removed "." and ".."
    // segments could not point into the caller's text.
    CURLUcode code = curl_url_set(url.Get(), CURLUPART_URL, strUrl.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
    if (code != CURLUE_OK) {
        SetLastError(UrlErrorCode(code));
        return FALSE;
    }
    std::string strScheme, strUser, strPassword, strHost, strPort, strPath;
    url.Part(CURLUPART_SCHEME, strScheme);
    INTERNET_SCHEME nScheme = SchemeOf(strScheme);
    if (nScheme == INTERNET_SCHEME_UNKNOWN) {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return FALSE;
    }
    bool bUser = url.Part(CURLUPART_USER, strUser);
    bool bPassword = url.Part(CURLUPART_PASSWORD, strPassword);
    url.Part(CURLUPART_HOST, strHost);
    bool bPort = url.Part(CURLUPART_PORT, strPort);
    url.Part(CURLUPART_PATH, strPath);

    SpanFinder finder(strUrl);
    Span scheme, user, password, host, port, path, extra;
    bool bFound = finder.Take(strScheme, scheme) && finder.Skip(":");
    if (bFound) {
        finder.Skip("//");
    }
    if (bFound && (bUser || bPassword)) {
        bFound = (!bUser || finder.Take(strUser, user)) && (!bPassword || (finder.Skip(":") && finder.Take(strPassword, password))) &&
                 finder.Skip("@");
    }
    bFound = bFound && (strHost.empty() || finder.Take(strHost, host));
    if (bFound && bPort) {
        bFound = finder.Skip(":") && finder.Take(strPort, port);
    }
    if (!bFound) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return FALSE;
    }
    // libcurl supplies "/" for a URL without a path; WinInet gives an empty one.
    if (finder.AtPathStart()) {
        path = finder.TakePath();
    } else {
        path.offset = finder.Cursor();
    }
    // Without a place for the extra information, WinInet leaves the query in
    // the path, which is how the toolkit's parser gets its object path.
    bool bWantExtra = lpUrlComponents->lpszExtraInfo != nullptr || lpUrlComponents->dwExtraInfoLength != 0;
    Span rest = finder.Rest(finder.Cursor() < strUrl.size());
    if (bWantExtra) {
        extra = rest;
    } else {
        path.length += rest.length;
    }
    path.present = path.length != 0;

    std::string strPortValue;
    url.Part(CURLUPART_PORT, strPortValue, CURLU_DEFAULT_PORT);
    lpUrlComponents->nScheme = nScheme;
    lpUrlComponents->nPort = static_cast<INTERNET_PORT>(strtoul(strPortValue.c_str(), nullptr, 10));

    URL_COMPONENTSA& parts = *lpUrlComponents;
    bool bFits = true;
    bFits &= GiveComponent(lpszUrl, scheme, parts.lpszScheme, parts.dwSchemeLength);
    bFits &= GiveComponent(lpszUrl, host, parts.lpszHostName, parts.dwHostNameLength);
    bFits &= GiveComponent(lpszUrl, user, parts.lpszUserName, parts.dwUserNameLength);
    bFits &= GiveComponent(lpszUrl, password, parts.lpszPassword, parts.dwPasswordLength);
    bFits &= GiveComponent(lpszUrl, path, parts.lpszUrlPath, parts.dwUrlPathLength);
    bFits &= GiveComponent(lpszUrl, extra, parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (!bFits) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return TRUE;
}
