// The page fetch over WinInet, with the session's preconfigured (per-user)
// proxy settings and its defaults for everything else.
#include "platform/webpage.h"

#include "platform/system.h"
#include "platform/toolkit/runlog.h"
#include "platform/toolkit/textrules.h"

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
                                       INTERNET_FLAG_TRANSFER_ASCII, 1);
    if (hFile != NULL) {
        DWORD dwStatus = 0;
        DWORD dwSize = sizeof dwStatus;
        HttpQueryInfoA(hFile, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &dwStatus, &dwSize, NULL);
        bool bPlain = HasPlainBody(hFile);
        RunLog("check: status " + RunLogNumber(dwStatus) + (bPlain ? "" : ", coded body refused"));
        bFetched = bPlain && ReadBody(hFile, sink);
        InternetCloseHandle(hFile);
    } else {
        RunLog("check failed: " + RunLogError(GetLastError()));
    }
    InternetCloseHandle(hSession);
    return bFetched;
}
