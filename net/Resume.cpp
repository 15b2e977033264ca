#include "net/Resume.h"

#include "platform/toolkit/textrules.h"

#include <cstring>

namespace {

// Longer validators are not sent back: the request has to fit its buffer
// beside the longest object path.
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

// Reads the decimal digits at pszText into dwValue and moves past them;
// false without digits or past 32 bits.
bool TakeNumber(LPCSTR& pszText, DWORD& dwValue)
{
    if (*pszText < '0' || *pszText > '9')
        return false;
    unsigned long long nValue = 0;
    while (*pszText >= '0' && *pszText <= '9') {
        nValue = nValue * 10 + static_cast<unsigned>(*pszText - '0');
        if (nValue > 0xFFFFFFFFULL)
            return false;
        ++pszText;
    }
    dwValue = static_cast<DWORD>(nValue);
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

CString ResumeRequestFields(const CResumePoint& point)
{
    char szGood[16];
    FormatDecimal(point.m_dwGood, szGood);
    return CString("Range:bytes=") + szGood + "-\r\nIf-Range:" + point.m_strValidator + "\r\n";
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
    if (!TakeText(pszNext, "bytes ") || !TakeNumber(pszNext, dwFirst) || !TakeText(pszNext, "-") ||
        !TakeNumber(pszNext, dwLast) || !TakeText(pszNext, "/") || !TakeNumber(pszNext, dwTotal) || *pszNext != '\0')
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
