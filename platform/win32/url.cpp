#include "platform/wideurl.h"

#include "platform/system.h"

#include <memory>
#include <new>

namespace {

// Running out of memory gives NULL, as every failure here does.
std::unique_ptr<WCHAR[]> ToWide(const char* pszText, int& nWide)
{
    nWide = ::MultiByteToWideChar(CP_ACP, 0, pszText, -1, NULL, 0);
    if (nWide <= 0)
        return nullptr;
    std::unique_ptr<WCHAR[]> wide(new (std::nothrow) WCHAR[static_cast<size_t>(nWide)]());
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
    // The text ends at its first zero, wherever the system put it.
    bytes[static_cast<size_t>(nBytes) - 1] = '\0';
    return bytes.release();
}

}  // namespace

char* CanonicalizeUrlAsWideText(const char* pszUrl)
{
    int nUrl = 0;
    std::unique_ptr<WCHAR[]> url = ToWide(pszUrl, nUrl);
    if (!url)
        return NULL;
    DWORD dwSize = static_cast<DWORD>(nUrl) * 3 + 1;
    if (dwSize < INTERNET_MAX_URL_LENGTH + 1)
        dwSize = INTERNET_MAX_URL_LENGTH + 1;
    std::unique_ptr<WCHAR[]> canonical(new (std::nothrow) WCHAR[dwSize]());
    if (!canonical)
        return NULL;
    DWORD dwLength = dwSize;
    if (!::InternetCanonicalizeUrlW(url.get(), canonical.get(), &dwLength, ICU_BROWSER_MODE)) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || dwLength <= dwSize || dwLength > 0x7FFFFFF)
            return NULL;
        dwSize = dwLength + 1;
        canonical.reset(new (std::nothrow) WCHAR[dwSize]());
        if (!canonical)
            return NULL;
        dwLength = dwSize;
        if (!::InternetCanonicalizeUrlW(url.get(), canonical.get(), &dwLength, ICU_BROWSER_MODE))
            return NULL;
    }
    canonical[dwSize - 1] = 0;
    return ToNarrow(canonical.get());
}
