#include "platform/wideurl.h"

#include "platform/system.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Wide buffers are taken as plain zeroed memory, with their size counted
// here: an array of a size known only when running would bring in the C++
// runtime's error for an impossible array length.
struct WideFree {
    void operator()(WCHAR* pBuffer) const { ::operator delete[](pBuffer); }
};
typedef std::unique_ptr<WCHAR, WideFree> WideBuffer;

// NULL when memory runs out or the count is beyond any buffer.
WCHAR* NewWide(size_t nCount)
{
    if (nCount > 0x3FFFFFFF)
        return NULL;
    void* pBuffer = ::operator new[](nCount * sizeof(WCHAR), std::nothrow);
    if (pBuffer != NULL)
        memset(pBuffer, 0, nCount * sizeof(WCHAR));
    return static_cast<WCHAR*>(pBuffer);
}

// Running out of memory gives NULL, as every failure here does.
WideBuffer ToWide(const char* pszText, int& nWide)
{
    nWide = ::MultiByteToWideChar(CP_ACP, 0, pszText, -1, NULL, 0);
    if (nWide <= 0)
        return nullptr;
    WideBuffer wide(NewWide(static_cast<size_t>(nWide)));
    if (!wide || ::MultiByteToWideChar(CP_ACP, 0, pszText, -1, wide.get(), nWide) != nWide)
        return nullptr;
    return wide;
}

char* ToNarrow(const WCHAR* pszText)
{
    int nBytes = ::WideCharToMultiByte(CP_ACP, 0, pszText, -1, NULL, 0, NULL, NULL);
    if (nBytes <= 0)
        return NULL;
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[static_cast<size_t>(nBytes)]());
    if (!bytes || ::WideCharToMultiByte(CP_ACP, 0, pszText, -1, bytes.get(), nBytes, NULL, NULL) != nBytes)
        return NULL;
    return bytes.release();
}

}  // namespace

char* CanonicalizeUrlAsWideText(const char* pszUrl)
{
    int nUrl = 0;
    WideBuffer url = ToWide(pszUrl, nUrl);
    if (!url)
        return NULL;
    DWORD dwSize = static_cast<DWORD>(nUrl) * 3 + 1;
    if (dwSize < INTERNET_MAX_URL_LENGTH + 1)
        dwSize = INTERNET_MAX_URL_LENGTH + 1;
    WideBuffer canonical(NewWide(dwSize));
    if (!canonical)
        return NULL;
    DWORD dwLength = dwSize;
    if (!::InternetCanonicalizeUrlW(url.get(), canonical.get(), &dwLength, ICU_BROWSER_MODE)) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || dwLength <= dwSize || dwLength > 0x7FFFFFF)
            return NULL;
        dwSize = dwLength + 1;
        canonical.reset(NewWide(dwSize));
        if (!canonical)
            return NULL;
        dwLength = dwSize;
        if (!::InternetCanonicalizeUrlW(url.get(), canonical.get(), &dwLength, ICU_BROWSER_MODE))
            return NULL;
    }
    canonical.get()[dwSize - 1] = 0;
    return ToNarrow(canonical.get());
}
