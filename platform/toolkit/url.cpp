#include "url.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/wideurl.h"

#include "errors.h"

namespace {

// A heap buffer for the canonical URL, freed on every way out.
class UrlBuffer {
public:
    explicit UrlBuffer(DWORD dwSize) : m_pBuffer(NULL), m_dwSize(0) { Resize(dwSize); }
    ~UrlBuffer() { delete[] m_pBuffer; }
    void Resize(DWORD dwSize)
    {
        delete[] m_pBuffer;
        m_dwSize = 0;
        m_pBuffer = new (std::nothrow) char[dwSize];
        if (m_pBuffer == NULL)
            AfxThrowMemoryException();
        m_dwSize = dwSize;
    }
    UrlBuffer(const UrlBuffer&) = delete;
    UrlBuffer& operator=(const UrlBuffer&) = delete;

    char* Get() const { return m_pBuffer; }
    DWORD Size() const { return m_dwSize; }

private:
    char* m_pBuffer;
    DWORD m_dwSize;
};

DWORD ServiceTypeOf(INTERNET_SCHEME nScheme)
{
    switch (nScheme) {
    case INTERNET_SCHEME_HTTP:
        return AFX_INET_SERVICE_HTTP;
    case INTERNET_SCHEME_HTTPS:
        return AFX_INET_SERVICE_HTTPS;
    case INTERNET_SCHEME_FTP:
        return AFX_INET_SERVICE_FTP;
    case INTERNET_SCHEME_GOPHER:
        return AFX_INET_SERVICE_GOPHER;
    case INTERNET_SCHEME_FILE:
        return AFX_INET_SERVICE_FILE;
    default:
        return AFX_INET_SERVICE_UNK;
    }
}

// A component that points into the cracked URL, cut at the URL's terminator
// whatever length the system reported for it.
CString ComponentText(LPCSTR pszComponent, DWORD dwLength)
{
    if (pszComponent == NULL)
        return CString();
    return CString(pszComponent, static_cast<int>(strnlen(pszComponent, dwLength)));
}

}  // namespace

BOOL AfxParseURL(LPCSTR pstrURL, DWORD& dwServiceType, CString& strServer, CString& strObject, INTERNET_PORT& nPort)
{
    dwServiceType = AFX_INET_SERVICE_UNK;
    strServer.Empty();
    strObject.Empty();
    if (pstrURL == NULL)
        return FALSE;

    // The canonical form may be longer than the input (escapes); the system
    // tells the size it needs when the first buffer is short.
    size_t nInput = strlen(pstrURL);
    if (nInput > 0x7FFFFF)
        return FALSE;
    DWORD dwSize = static_cast<DWORD>(nInput) * 3 + 1;
    if (dwSize < INTERNET_MAX_URL_LENGTH + 1)
        dwSize = INTERNET_MAX_URL_LENGTH + 1;
    UrlBuffer buffer(dwSize);
    DWORD dwLength = buffer.Size();
    if (!::InternetCanonicalizeUrlA(pstrURL, buffer.Get(), &dwLength, ICU_BROWSER_MODE)) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || dwLength <= buffer.Size() || dwLength > 0x7FFFFFF)
            return FALSE;
        buffer.Resize(dwLength + 1);
        dwLength = buffer.Size();
        if (!::InternetCanonicalizeUrlA(pstrURL, buffer.Get(), &dwLength, ICU_BROWSER_MODE))
            return FALSE;
    }
    // Trust the terminator, not the reported length. Wine's narrow
    // canonicaliser works on the wide form and counts its length in
    // characters: it writes no more bytes than that, so a URL with double-byte
    // characters comes back cut and unterminated. Such a URL is canonicalised
    // through its wide form here instead.
    const char* pszCanonical = buffer.Get();
    std::unique_ptr<char[]> wide;
    DWORD dwWritten = dwLength < buffer.Size() ? dwLength + 1 : buffer.Size();
    if (memchr(buffer.Get(), '\0', dwWritten) == NULL) {
        wide.reset(CanonicalizeUrlAsWideText(pstrURL));
        if (!wide)
            return FALSE;
        pszCanonical = wide.get();
    }

    // Components as pointers into the canonical URL, so no part is limited
    // by a buffer of ours.
    URL_COMPONENTSA components;
    memset(&components, 0, sizeof(components));
    components.dwStructSize = sizeof(components);
    components.dwSchemeLength = 1;
    components.dwHostNameLength = 1;
    components.dwUserNameLength = 1;
    components.dwPasswordLength = 1;
    components.dwUrlPathLength = 1;
    components.dwExtraInfoLength = 1;
    if (!::InternetCrackUrlA(pszCanonical, 0, 0, &components))
        return FALSE;

    strServer = ComponentText(components.lpszHostName, components.dwHostNameLength);
    strObject = ComponentText(components.lpszUrlPath, components.dwUrlPathLength);
    strObject += ComponentText(components.lpszExtraInfo, components.dwExtraInfoLength);
    if (strObject.IsEmpty())
        strObject = '/';
    nPort = components.nPort;
    dwServiceType = ServiceTypeOf(components.nScheme);
    return TRUE;
}
