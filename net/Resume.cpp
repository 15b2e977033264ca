#include "net/Resume.h"

#include "platform/toolkit/textrules.h"

#include <cstring>

namespace {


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
    unsigned long long nValue = 0;
    LPCSTR pszNext = pszText;
    for (; *pszNext >= '0' && *pszNext <= '9' && nValue <= 0xFFFFFFFFULL; ++pszNext)
        nValue = nValue * 10 + static_cast<unsigned>(*pszNext - '0');
    if (pszNext == pszText || *pszNext != chEnd || nValue > 0xFFFFFFFFULL)
        return false;
    dwValue = static_cast<DWORD>(nValue);
    pszText = pszNext + 1;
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

// Longer validators are not sent back: the request has to fit its buffer
// beside the longest object path, and the fields theirs.
bool FindResumeValidator(CHttpSocket& http, char szValidator[kResumeValidatorSize])
{
    int nFound = http.FindHeaderValue("ETag", szValidator, kResumeValidatorSize);
    bool bUsable = nFound > 0 && nFound < kResumeValidatorSize && strncmp(szValidator, "W/", 2) != 0;
    if (!bUsable) {
        // A weak tag names a file that may differ byte for byte, so it cannot
        // join two parts; the modification time is the next best.
        nFound = http.FindHeaderValue("Last-Modified", szValidator, kResumeValidatorSize);
        bUsable = nFound > 0 && nFound < kResumeValidatorSize;
    }
    if (!bUsable || HoldsControlByte(szValidator)) {
        szValidator[0] = '\0';
        return false;
    }
    return true;
}

bool CopyResumeText(char* pszBuffer, int nSize, LPCSTR pszText)
{
    size_t nLength = strlen(pszText);
    bool bFits = nLength < static_cast<size_t>(nSize);
    memcpy(pszBuffer, pszText, bFits ? nLength + 1 : 1);
    if (!bFits)
        pszBuffer[0] = '\0';
    return bFits;
}

void FormatResumeFields(const CResumePoint& point, char szFields[kResumeFieldsSize])
{
    // The validator's buffer bounds it: the fields always fit theirs.
    char* pszNext = szFields;
    memcpy(pszNext, "Range:bytes=", 12);
    pszNext += 12;
    pszNext += FormatDecimal(point.m_dwGood, pszNext);
    memcpy(pszNext, "-\r\nIf-Range:", 12);
    pszNext += 12;
    size_t nValidator = strnlen(point.m_szValidator, kResumeValidatorSize - 1);
    memcpy(pszNext, point.m_szValidator, nValidator);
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
