#include "platform/wideurl.h"

#include "platform/system.h"

#include <new>
#include <vector>

namespace {

bool ToWide(const char* pszText, std::vector<WCHAR>& wide)
{
    int nWide = ::MultiByteToWideChar(CP_ACP, 0, pszText, -1, NULL, 0);
    if (nWide <= 0)
        return false;
    wide.resize(static_cast<size_t>(nWide));
    return ::MultiByteToWideChar(CP_ACP, 0, pszText, -1, wide.data(), nWide) == nWide;
}

bool ToNarrow(const WCHAR* pszText, std::string& strText)
{
    int nBytes = ::WideCharToMultiByte(CP_ACP, 0, pszText, -1, NULL, 0, NULL, NULL);
    if (nBytes <= 0)
        return false;
    std::vector<char> bytes(static_cast<size_t>(nBytes));
    if (::WideCharToMultiByte(CP_ACP, 0, pszText, -1, bytes.data(), nBytes, NULL, NULL) != nBytes)
        return false;
    strText.assign(bytes.data());
    return true;
}

bool Canonicalize(const char* pszUrl, std::string& strCanonical)
{
    std::vector<WCHAR> url;
    if (!ToWide(pszUrl, url))
        return false;
    DWORD dwSize = static_cast<DWORD>(url.size()) * 3 + 1;
    if (dwSize < INTERNET_MAX_URL_LENGTH + 1)
        dwSize = INTERNET_MAX_URL_LENGTH + 1;
    std::vector<WCHAR> canonical(dwSize);
    DWORD dwLength = dwSize;
    if (!::InternetCanonicalizeUrlW(url.data(), canonical.data(), &dwLength, ICU_BROWSER_MODE)) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || dwLength <= dwSize || dwLength > 0x7FFFFFF)
            return false;
        dwSize = dwLength + 1;
        canonical.assign(dwSize, 0);
        dwLength = dwSize;
        if (!::InternetCanonicalizeUrlW(url.data(), canonical.data(), &dwLength, ICU_BROWSER_MODE))
            return false;
    }
    canonical[dwSize - 1] = 0;
    return ToNarrow(canonical.data(), strCanonical);
}

}  // namespace

bool CanonicalizeUrlAsWideText(const char* pszUrl, std::string& strCanonical)
{
    try {
        return Canonicalize(pszUrl, strCanonical);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
