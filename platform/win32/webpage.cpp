// The page fetch over WinInet, with the session's preconfigured (per-user)
// proxy settings and its defaults for everything else.
#include "platform/webpage.h"

#include "platform/system.h"
#include "platform/tls/policy.h"
#include "platform/win32/tlspolicy.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r';
}

// Whether the bytes, without the blanks (space, tab, CR) at either end,
// equal pszLower when their ASCII capitals are taken as small letters. An
// empty pszLower matches only blanks.
bool TrimmedEqualsLower(const char* pText, size_t nLength, const char* pszLower)
{
    while (nLength > 0 && IsBlank(pText[0])) {
        ++pText;
        --nLength;
    }
    while (nLength > 0 && IsBlank(pText[nLength - 1]))
        --nLength;
    if (nLength != strlen(pszLower))
        return false;
    for (size_t i = 0; i < nLength; ++i) {
        char ch = pText[i] >= 'A' && pText[i] <= 'Z' ? static_cast<char>(pText[i] - 'A' + 'a') : pText[i];
        if (ch != pszLower[i])
            return false;
    }
    return true;
}

// A body is plain when the reply names no content coding, or identity. The
// session decodes gzip and deflate and then drops the field; a reply that
// still names a coding (one the session could not or would not decode) is
// compressed bytes. The field is looked for in the whole header as the
// session lists it: Wine's direct query of the field can answer with another
// field's value once the field has been dropped.
bool HasPlainBody(HINTERNET hFile)
{
    DWORD dwSize = 0;
    if (HttpQueryInfoA(hFile, HTTP_QUERY_RAW_HEADERS_CRLF, NULL, &dwSize, NULL) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || dwSize > 0x3FFFFFF)
        return false;
    // Wine counts the size in characters, where a double-byte one takes two
    // bytes, and its length on success can run past the text: the buffer is
    // made twice as large, and the terminator is trusted over the length.
    dwSize = dwSize * 2 + 2;
    std::unique_ptr<char[]> header(new (std::nothrow) char[dwSize + 1]());
    DWORD dwLength = dwSize;
    if (!header || !HttpQueryInfoA(hFile, HTTP_QUERY_RAW_HEADERS_CRLF, header.get(), &dwLength, NULL))
        return false;
    // Each line after the status line, byte by byte: ":" and the letters
    // looked for are never the trail byte of a double-byte character.
    const char* pEnd = header.get() + strnlen(header.get(), dwSize);
    const char* pLine = static_cast<const char*>(memchr(header.get(), '\n', static_cast<size_t>(pEnd - header.get())));
    while (pLine != NULL && ++pLine < pEnd) {
        const char* pNext = static_cast<const char*>(memchr(pLine, '\n', static_cast<size_t>(pEnd - pLine)));
        const char* pLineEnd = pNext != NULL ? pNext : pEnd;
        const char* pColon = static_cast<const char*>(memchr(pLine, ':', static_cast<size_t>(pLineEnd - pLine)));
        if (pColon != NULL && TrimmedEqualsLower(pLine, static_cast<size_t>(pColon - pLine), "content-encoding")) {
            size_t nValue = static_cast<size_t>(pLineEnd - pColon - 1);
            if (!TrimmedEqualsLower(pColon + 1, nValue, "") && !TrimmedEqualsLower(pColon + 1, nValue, "identity"))
                return false;
        }
        pLine = pNext;
    }
    return true;
}

// The URL's scheme and host; false when it cannot be read.
bool CrackSchemeAndHost(const char* pszUrl, INTERNET_SCHEME& scheme, char (&szHost)[256])
{
    URL_COMPONENTSA parts;
    memset(&parts, 0, sizeof parts);
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = szHost;
    parts.dwHostNameLength = sizeof szHost;
    if (!InternetCrackUrlA(pszUrl, 0, 0, &parts))
        return false;
    scheme = parts.nScheme;
    return true;
}

// The session matches an https host by its names only on some systems; an
// address is left to MeetsTlsPolicy, which matches it with the IP entries.
DWORD TlsPolicyFlags(const char* pszUrl)
{
    INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
    char szHost[256];
    unsigned char address[4];
    return CrackSchemeAndHost(pszUrl, scheme, szHost) && TlsHostAddress(szHost, address)
               ? INTERNET_FLAG_IGNORE_CERT_CN_INVALID
               : 0;
}

// The socket client's TLS policy, held to the server that the fetch ended
// at: the session has made the connection and checked the chain by its own
// rules, and leaves the rest to its caller. The whole check is made again on
// the chain the session got, the host's name among it, since a name check
// that TlsPolicyFlags turned off for an address must not be missing after a
// redirection to a name.
bool MeetsTlsPolicy(HINTERNET hFile)
{
    char szUrl[INTERNET_MAX_URL_LENGTH + 1];
    DWORD dwLength = sizeof szUrl - 1;
    INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
    char szHost[256];
    if (!InternetQueryOptionA(hFile, INTERNET_OPTION_URL, szUrl, &dwLength) || dwLength >= sizeof szUrl)
        return false;
    szUrl[dwLength] = '\0';
    if (!CrackSchemeAndHost(szUrl, scheme, szHost))
        return false;
    if (scheme != INTERNET_SCHEME_HTTPS)
        return true;
    PCCERT_CHAIN_CONTEXT pChain = NULL;
    dwLength = sizeof pChain;
    if (!InternetQueryOptionA(hFile, INTERNET_OPTION_SERVER_CERT_CHAIN_CONTEXT, &pChain, &dwLength) || pChain == NULL)
        return false;
    bool bMeets = ChainRefusal(pChain, szHost) == NULL;
    CertFreeCertificateChain(pChain);
    return bMeets;
}

bool ReadBody(HINTERNET hFile, WebPageSink& sink)
{
    char buffer[4096];
    for (;;) {
        DWORD dwRead = 0;
        if (!InternetReadFile(hFile, buffer, sizeof buffer, &dwRead))
            return false;
        if (dwRead == 0)
            return true;
        if (!sink.Receive(buffer, dwRead))
            return false;
    }
}

}  // namespace

bool FetchWebPage(const char* pszAgent, const char* pszUrl, const char* pszHeaders, WebPageSink& sink)
{
    HINTERNET hSession = InternetOpenA(pszAgent, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    if (hSession == NULL)
        return false;
    // The request may ask for gzip and deflate, so the session must decode
    // them; a system without that option leaves the field, refused below.
    BOOL bDecoding = TRUE;
    InternetSetOptionA(hSession, INTERNET_OPTION_HTTP_DECODING, &bDecoding, sizeof bDecoding);
    bool bFetched = false;
    HINTERNET hFile = InternetOpenUrlA(hSession, pszUrl, pszHeaders, static_cast<DWORD>(strlen(pszHeaders)),
                                       INTERNET_FLAG_TRANSFER_ASCII | TlsPolicyFlags(pszUrl), 1);
    if (hFile != NULL) {
        bFetched = MeetsTlsPolicy(hFile) && HasPlainBody(hFile) && ReadBody(hFile, sink);
        InternetCloseHandle(hFile);
    }
    InternetCloseHandle(hSession);
    return bFetched;
}
