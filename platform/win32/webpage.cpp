// The page fetch over WinInet, with the session's preconfigured (per-user)
// proxy settings and its defaults for everything else.
#include "platform/webpage.h"

#include "platform/system.h"
#include "platform/toolkit/textrules.h"
#include "platform/tls/policy.h"
#include "platform/win32/tlspolicy.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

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
    int nLength = static_cast<int>(strnlen(header.get(), dwSize));
    int nPos = 0;
    HeaderField field;
    while (NextHeaderField(header.get(), nLength, nPos, field)) {
        TrimBlanks(field.pName, field.nName);
        TrimBlanks(field.pValue, field.nValue);
        if (EqualsNoCase(field.pName, static_cast<size_t>(field.nName), "Content-Encoding") && field.nValue > 0 &&
            !EqualsNoCase(field.pValue, static_cast<size_t>(field.nValue), "identity"))
            return false;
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
