#include "net/Resume.h"

#include "platform/toolkit/textrules.h"

#include <cstring>

namespace {

// Longer validators are not sent back: the request has to fit its buffer
// beside the longest object path, and the fields theirs.
const int kMaxValidatorLength = 200;

bool HoldsControlByte(LPCSTR pszText)
{
    for (const char* p = pszText; *p != '\0'; ++p) {
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch < 0x20 || ch == 0x7F)
            return true;
    }
    return false;
}

// Reads the decimal digits at pszText up to the byte chEnd into dwValue and
// moves past that byte; false without digits, with any other byte or past 32
// bits.
bool TakeNumber(LPCSTR& pszText, char chEnd, DWORD& dwValue)
{
    LPCSTR pszEnd = strchr(pszText, chEnd);
    long long llValue = 0;
    if (pszEnd == nullptr ||
        !ParseBoundedDecimal(pszText, static_cast<int>(pszEnd - pszText), 10, 0xFFFFFFFFLL, &llValue))
        return false;
    dwValue = static_cast<DWORD>(llValue);
    pszText = pszEnd + (chEnd != '\0' ? 1 : 0);
    return true;
}

bool TakeText(LPCSTR& pszText, LPCSTR pszExpected)
{
    size_t nLength = strlen(pszExpected);
    if (strncmp(pszText, pszExpected, nLength) != 0)
        return false;
    pszText += nLength;
    return true;
}

}  // namespace

bool CResumeRecord::Load(CResumePoint&)
{
    return false;
}

void CResumeRecord::Keep(const CResumePoint&) {}

void CResumeRecord::Forget() {}

bool FindResumeValidator(CHttpSocket& http, CString& strValidator)
{
    strValidator.Empty();
    char szValue[256] = "";
    int nFound = http.FindHeaderValue("ETag", szValue, sizeof szValue);
    bool bUsable = nFound > 0 && nFound <= kMaxValidatorLength && strncmp(szValue, "W/", 2) != 0;
    if (!bUsable) {
        // A weak tag names a file that may differ byte for byte, so it cannot
        // join two parts; the modification time is the next best.
        nFound = http.FindHeaderValue("Last-Modified", szValue, sizeof szValue);
        bUsable = nFound > 0 && nFound <= kMaxValidatorLength;
    }
    if (!bUsable || HoldsControlByte(szValue))
        return false;
    strValidator = szValue;
    return true;
}

void FormatResumeFields(const CResumePoint& point, char szFields[kResumeFieldsSize])
{
    // The validator was bounded when it was taken or read back.
    char* pszNext = szFields;
    memcpy(pszNext, "Range:bytes=", 12);
    pszNext += 12;
    pszNext += FormatDecimal(point.m_dwGood, pszNext);
    memcpy(pszNext, "-\r\nIf-Range:", 12);
    pszNext += 12;
    int nValidator = point.m_strValidator.GetLength();
    if (nValidator > kMaxValidatorLength)
        nValidator = 0;
    memcpy(pszNext, static_cast<LPCSTR>(point.m_strValidator), static_cast<size_t>(nValidator));
    memcpy(pszNext + nValidator, "\r\n", 3);
}

bool ContinuesResumePoint(CHttpSocket& http, CResumePoint& point)
{
    char szRange[64] = "";
    int nFound = http.FindHeaderValue("Content-Range", szRange, sizeof szRange);
    if (nFound <= 0 || nFound >= static_cast<int>(sizeof szRange))
        return false;
    LPCSTR pszNext = szRange;
    DWORD dwFirst = 0;
    DWORD dwLast = 0;
    DWORD dwTotal = 0;
    if (!TakeText(pszNext, "bytes ") || !TakeNumber(pszNext, '-', dwFirst) || !TakeNumber(pszNext, '/', dwLast) ||
        !TakeNumber(pszNext, '\0', dwTotal))
        return false;
    if (dwFirst != point.m_dwGood || dwTotal <= dwFirst || dwLast != dwTotal - 1)
        return false;
    if (point.m_bTotalKnown && dwTotal != point.m_dwTotal)
        return false;
    point.m_dwTotal = dwTotal;
    point.m_bTotalKnown = true;
    return true;
}

DWORD ResumeWaitMs(int nResume)
{
    return 1000UL << (nResume < kMaxResumes ? nResume : kMaxResumes - 1);
}
