#include "platform/system.h"

#include "platform/posix/charset.h"

#include <cstring>
#include <string>

UINT WINAPI GetACP(void)
{
    return 936;
}

BOOL WINAPI IsDBCSLeadByte(BYTE TestChar)
{
    return TestChar >= 0x81 && TestChar <= 0xFE;
}

namespace {

const char* CodesetOf(UINT nCodePage)
{
    if (nCodePage == CP_ACP)
        return "CP936";
    if (nCodePage == CP_UTF8)
        return "UTF-8";
    return nullptr;
}

// Hands the converted bytes to the caller as the system does: their size
// when asked for it, else a copy into a buffer large enough, else 0.
int GiveConverted(const std::string& converted, size_t nUnit, void* pOutput, int nOutputUnits)
{
    int nUnits = static_cast<int>(converted.size() / nUnit);
    if (nOutputUnits == 0)
        return nUnits;
    if (nOutputUnits < nUnits) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(pOutput, converted.data(), static_cast<size_t>(nUnits) * nUnit);
    return nUnits;
}

}  // namespace

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD, LPCSTR lpMultiByteStr, int cbMultiByte, WCHAR* lpWideCharStr,
                               int cchWideChar)
{
    const char* pszFrom = CodesetOf(CodePage);
    if (pszFrom == nullptr || lpMultiByteStr == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t nBytes = cbMultiByte < 0 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    // An invalid sequence becomes "?" in the source's own encoding first: a
    // one-byte "?" written into UTF-16 would leave the units out of step.
    std::string valid = TolvaneConvertText(std::string(lpMultiByteStr, nBytes), pszFrom, pszFrom,
                                           TolvaneUnconvertible::QuestionMark);
    std::string wide = TolvaneConvertText(valid, "UTF-16LE", pszFrom, TolvaneUnconvertible::QuestionMark);
    return GiveConverted(wide, sizeof(WCHAR), lpWideCharStr, cchWideChar);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD, const WCHAR* lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR, LPBOOL)
{
    const char* pszTo = CodesetOf(CodePage);
    if (pszTo == nullptr || lpWideCharStr == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t nUnits = 0;
    if (cchWideChar < 0) {
        while (lpWideCharStr[nUnits] != 0)
            nUnits++;
        nUnits++;
    } else {
        nUnits = static_cast<size_t>(cchWideChar);
    }
    std::string bytes = TolvaneConvertText(std::string(reinterpret_cast<const char*>(lpWideCharStr), nUnits * 2),
                                           pszTo, "UTF-16LE", TolvaneUnconvertible::QuestionMark, 2);
    return GiveConverted(bytes, 1, lpMultiByteStr, cbMultiByte);
}
