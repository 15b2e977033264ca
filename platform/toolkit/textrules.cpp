#include "platform/toolkit/textrules.h"

#include <cstring>

int HexDigitValue(char ch)
{
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return LowerHexDigitValue(ch);
}

int LowerHexDigitValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

char LowerHexDigit(unsigned nValue)
{
    return "0123456789abcdef"[nValue & 0x0F];
}

char LowerAscii(char ch)
{
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

char UpperAscii(char ch)
{
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

bool EqualsNoCase(const char* pText, size_t nLength, const char* pszWord)
{
    return EqualsNoCase(pText, nLength, pszWord, strlen(pszWord));
}

bool EqualsNoCase(const char* pText, size_t nLength, const char* pOther, size_t nOther)
{
    if (nOther != nLength)
        return false;
    for (size_t i = 0; i < nLength; ++i) {
        if (LowerAscii(pText[i]) != LowerAscii(pOther[i]))
            return false;
    }
    return true;
}

bool EndsWithNoCase(const CString& strText, const char* pszEnding)
{
    size_t nEnding = strlen(pszEnding);
    size_t nLength = static_cast<size_t>(strText.GetLength());
    return nLength >= nEnding && EqualsNoCase(static_cast<LPCSTR>(strText) + nLength - nEnding, nEnding, pszEnding);
}

CString FoldCase(const CString& strText)
{
    CString strFolded = strText;
    int nLength = strFolded.GetLength();
    unsigned char* p = reinterpret_cast<unsigned char*>(strFolded.GetBuffer(nLength));
    for (int i = 0; i < nLength; i++) {
        if (IsDBCSLeadByte(p[i]) && i + 1 < nLength) {
            unsigned char lead = p[i];
            unsigned char& trail = p[i + 1];
            if (lead == 0xA3 && trail >= 0xE1 && trail <= 0xFA)
                trail = static_cast<unsigned char>(trail - 0x20);
            else if (lead == 0xA6 && trail >= 0xC1 && trail <= 0xD8)
                trail = static_cast<unsigned char>(trail - 0x20);
            else if (lead == 0xA7 && trail >= 0xD1 && trail <= 0xF1)
                trail = static_cast<unsigned char>(trail - 0x30);
            else if (lead == 0xA2 && trail >= 0xA1 && trail <= 0xAA)
                trail = static_cast<unsigned char>(trail + 0x50);
            i++;
        } else {
            p[i] = static_cast<unsigned char>(UpperAscii(static_cast<char>(p[i])));
        }
    }
    strFolded.ReleaseBuffer(nLength);
    return strFolded;
}

bool ParseBoundedDecimal(const char* pText, int nLength, int nMaxDigits, long long llMax, long long* pllValue)
{
    if (nLength <= 0 || nLength > nMaxDigits)
        return false;
    long long llValue = 0;
    for (int i = 0; i < nLength; i++) {
        if (pText[i] < '0' || pText[i] > '9')
            return false;
        llValue = llValue * 10 + (pText[i] - '0');
    }
    if (llValue > llMax)
        return false;
    *pllValue = llValue;
    return true;
}

LONG ParseDecimal(LPCSTR pszText)
{
    if (pszText == nullptr)
        return 0;
    // Written out so that the runtime's 64-bit conversion stays out of
    // Update.exe. The magnitude stops growing once it is past the 32-bit
    // bounds it is then held to.
    const char* pszNext = pszText;
    while (*pszNext == ' ' || (*pszNext >= '\t' && *pszNext <= '\r'))
        ++pszNext;
    bool bNegative = *pszNext == '-';
    if (*pszNext == '-' || *pszNext == '+')
        ++pszNext;
    unsigned long long nMagnitude = 0;
    for (; *pszNext >= '0' && *pszNext <= '9'; ++pszNext) {
        if (nMagnitude <= 2147483648ULL)
            nMagnitude = nMagnitude * 10 + static_cast<unsigned>(*pszNext - '0');
    }
    if (bNegative)
        return nMagnitude >= 2147483648ULL ? -2147483647L - 1 : -static_cast<LONG>(nMagnitude);
    return nMagnitude > 2147483647ULL ? 2147483647L : static_cast<LONG>(nMagnitude);
}

int FormatDecimal(DWORD dwValue, char* pszText)
{
    // The digits are formed from the end.
    char szDigits[10];
    int nCount = 0;
    do {
        szDigits[nCount++] = static_cast<char>('0' + dwValue % 10);
        dwValue /= 10;
    } while (dwValue != 0);
    for (int i = 0; i < nCount; ++i)
        pszText[i] = szDigits[nCount - 1 - i];
    pszText[nCount] = '\0';
    return nCount;
}

bool EndsHeader(const char* pText, int nLength)
{
    return nLength >= 4 && memcmp(pText + nLength - 4, "\r\n\r\n", 4) == 0;
}

const char* ReplyStatus(const char* pszHeader, int nLength)
{
    return nLength >= 12 ? pszHeader + 9 : nullptr;
}

bool NextHeaderField(const char* pHeader, int nLength, int& nPos, HeaderField& field)
{
    while (nPos < nLength) {
        int nLineStart = nPos;
        const void* pLineFeed = memchr(pHeader + nLineStart, '\n', static_cast<size_t>(nLength - nLineStart));
        int nLineEnd = pLineFeed == nullptr ? nLength : static_cast<int>(static_cast<const char*>(pLineFeed) - pHeader);
        nPos = nLineEnd + 1;
        const char* pLine = pHeader + nLineStart;
        int nLine = nLineEnd - nLineStart;
        if (nLine > 0 && pLine[nLine - 1] == '\r')
            --nLine;
        const void* pColon = nLineStart > 0 ? memchr(pLine, ':', static_cast<size_t>(nLine)) : nullptr;
        if (pColon != nullptr) {
            field.pName = pLine;
            field.nName = static_cast<int>(static_cast<const char*>(pColon) - pLine);
            field.pValue = pLine + field.nName + 1;
            field.nValue = nLine - field.nName - 1;
            return true;
        }
    }
    return false;
}

void TrimBlanks(const char*& pText, int& nLength)
{
    while (nLength > 0 && (pText[0] == ' ' || pText[0] == '\t')) {
        ++pText;
        --nLength;
    }
    while (nLength > 0 && (pText[nLength - 1] == ' ' || pText[nLength - 1] == '\t'))
        --nLength;
}
