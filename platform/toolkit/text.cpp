#include "text.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "errors.h"

// The header in front of every text's bytes. The empty text of every CString
// is one shared, never freed block whose count is negative.
struct CString::Data {
    LONG volatile nRefs;
    int nDataLength;
    int nAllocLength;

    char* Text() { return reinterpret_cast<char*>(this + 1); }
};

// The empty text is constant-initialised, so CString objects of any static
// initialisation order find it ready.
char* CString::EmptyText()
{
    struct EmptyBlock {
        Data header;
        char text[1];
    };
    static EmptyBlock s_empty = {{-1, 0, 0}, {0}};
    return s_empty.text;
}

bool CString::IsEmptyData(const Data* pData)
{
    return pData == reinterpret_cast<const Data*>(EmptyText()) - 1;
}

static bool IsLeadByte(char ch)
{
    return IsDBCSLeadByte(static_cast<BYTE>(ch)) != FALSE;
}

int AfxCharLength(LPCSTR psz)
{
    return IsLeadByte(psz[0]) && psz[1] != '\0' ? 2 : 1;
}

// The same character stepping over a text that may hold zeros.
static int CharLengthIn(LPCSTR pch, int nRemaining)
{
    return nRemaining >= 2 && IsLeadByte(pch[0]) ? 2 : 1;
}

static int CheckedLength(size_t nLength)
{
    if (nLength > static_cast<size_t>(INT_MAX) / 2)
        AfxThrowMemoryException();
    return static_cast<int>(nLength);
}

CString::CString() : m_pszData(EmptyText()) {}

CString::CString(const CString& stringSrc) : m_pszData(stringSrc.m_pszData)
{
    Data* pData = GetData();
    if (!IsEmptyData(pData))
        InterlockedIncrement(&pData->nRefs);
}

CString::CString(LPCSTR psz) : m_pszData(EmptyText())
{
    if (psz != NULL)
        Assign(psz, CheckedLength(strlen(psz)));
}

CString::CString(LPCSTR pch, int nLength) : m_pszData(EmptyText())
{
    if (nLength < 0)
        AfxThrowInvalidArgException();
    if (nLength > 0 && pch == NULL)
        AfxThrowInvalidArgException();
    Assign(pch, nLength);
}

CString::CString(char ch, int nRepeat) : m_pszData(EmptyText())
{
    if (nRepeat > 0) {
        PrepareWrite(nRepeat);
        memset(m_pszData, ch, nRepeat);
        GetData()->nDataLength = nRepeat;
        m_pszData[nRepeat] = '\0';
    }
}

CString::~CString()
{
    Release();
}

CString& CString::operator=(const CString& stringSrc)
{
    if (m_pszData != stringSrc.m_pszData) {
        Data* pData = stringSrc.GetData();
        if (!IsEmptyData(pData))
            InterlockedIncrement(&pData->nRefs);
        Release();
        m_pszData = stringSrc.m_pszData;
    }
    return *this;
}

CString& CString::operator=(LPCSTR psz)
{
    if (psz == NULL) {
        Empty();
        return *this;
    }
    // psz may point into this very text; Assign copies before releasing.
    Assign(psz, CheckedLength(strlen(psz)));
    return *this;
}

CString& CString::operator=(char ch)
{
    Assign(&ch, 1);
    return *this;
}

CString& CString::operator+=(const CString& string)
{
    Append(string.m_pszData, string.GetLength());
    return *this;
}

CString& CString::operator+=(LPCSTR psz)
{
    if (psz != NULL)
        Append(psz, CheckedLength(strlen(psz)));
    return *this;
}

CString& CString::operator+=(char ch)
{
    Append(&ch, 1);
    return *this;
}

int CString::GetLength() const
{
    return GetData()->nDataLength;
}

void CString::Empty()
{
    Release();
    m_pszData = EmptyText();
}

char CString::GetAt(int nIndex) const
{
    if (nIndex < 0 || nIndex > GetLength())
        AfxThrowInvalidArgException();
    return m_pszData[nIndex];
}

void CString::SetAt(int nIndex, char ch)
{
    if (nIndex < 0 || nIndex >= GetLength())
        AfxThrowInvalidArgException();
    PrepareWrite(GetLength());
    m_pszData[nIndex] = ch;
}

int CString::Compare(LPCSTR psz) const
{
    return strcmp(m_pszData, psz != NULL ? psz : "");
}

CString CString::Left(int nCount) const
{
    if (nCount < 0)
        nCount = 0;
    if (nCount >= GetLength())
        return *this;
    return CString(m_pszData, nCount);
}

CString CString::Mid(int nFirst) const
{
    return Mid(nFirst, GetLength());
}

CString CString::Mid(int nFirst, int nCount) const
{
    int nLength = GetLength();
    if (nFirst < 0)
        nFirst = 0;
    if (nCount < 0)
        nCount = 0;
    if (nFirst > nLength)
        nFirst = nLength;
    if (nCount > nLength - nFirst)
        nCount = nLength - nFirst;
    if (nFirst == 0 && nCount == nLength)
        return *this;
    return CString(m_pszData + nFirst, nCount);
}

CString CString::Right(int nCount) const
{
    int nLength = GetLength();
    if (nCount < 0)
        nCount = 0;
    if (nCount >= nLength)
        return *this;
    return CString(m_pszData + nLength - nCount, nCount);
}

int CString::Find(char ch, int nStart) const
{
    int nLength = GetLength();
    if (nStart < 0 || nStart >= nLength)
        return -1;
    for (int i = 0; i < nLength;) {
        int nChar = CharLengthIn(m_pszData + i, nLength - i);
        if (nChar == 1 && i >= nStart && m_pszData[i] == ch)
            return i;
        i += nChar;
    }
    return -1;
}

int CString::Find(LPCSTR pszSub, int nStart) const
{
    int nLength = GetLength();
    if (pszSub == NULL || nStart < 0 || nStart > nLength)
        return -1;
    int nSub = CheckedLength(strlen(pszSub));
    for (int i = 0; i + nSub <= nLength;) {
        if (i >= nStart && memcmp(m_pszData + i, pszSub, nSub) == 0)
            return i;
        if (i == nLength)
            break;
        i += CharLengthIn(m_pszData + i, nLength - i);
    }
    return -1;
}

int CString::ReverseFind(char ch) const
{
    int nLength = GetLength();
    int nFound = -1;
    for (int i = 0; i < nLength;) {
        int nChar = CharLengthIn(m_pszData + i, nLength - i);
        if (nChar == 1 && m_pszData[i] == ch)
            nFound = i;
        i += nChar;
    }
    return nFound;
}

int CString::Replace(LPCSTR pszOld, LPCSTR pszNew)
{
    if (pszOld == NULL || *pszOld == '\0')
        return 0;
    if (pszNew == NULL)
        pszNew = "";
    int nOld = CheckedLength(strlen(pszOld));
    int nNew = CheckedLength(strlen(pszNew));
    int nLength = GetLength();

    // The result is built apart, so pszOld and pszNew may point into this
    // text and the scan never sees its own replacements.
    CString result;
    int nCount = 0;
    int nCopied = 0;
    for (int i = 0; i + nOld <= nLength;) {
        if (memcmp(m_pszData + i, pszOld, nOld) == 0) {
            result.Append(m_pszData + nCopied, i - nCopied);
            result.Append(pszNew, nNew);
            i += nOld;
            nCopied = i;
            ++nCount;
        } else {
            i += CharLengthIn(m_pszData + i, nLength - i);
        }
    }
    if (nCount > 0) {
        result.Append(m_pszData + nCopied, nLength - nCopied);
        *this = result;
    }
    return nCount;
}

LPSTR CString::GetBuffer(int nMinBufLength)
{
    if (nMinBufLength < 0)
        AfxThrowInvalidArgException();
    int nLength = GetLength();
    PrepareWrite(nMinBufLength > nLength ? nMinBufLength : nLength);
    return m_pszData;
}

void CString::ReleaseBuffer(int nNewLength)
{
    Data* pData = GetData();
    if (IsEmptyData(pData))
        return;
    if (nNewLength < 0) {
        const void* pZero = memchr(m_pszData, '\0', pData->nAllocLength + 1);
        nNewLength = static_cast<int>(static_cast<const char*>(pZero) - m_pszData);
    }
    if (nNewLength > pData->nAllocLength)
        AfxThrowInvalidArgException();
    pData->nDataLength = nNewLength;
    m_pszData[nNewLength] = '\0';
}

LPSTR CString::GetBufferSetLength(int nNewLength)
{
    GetBuffer(nNewLength);
    if (!IsEmptyData(GetData()))
        ReleaseBuffer(nNewLength);
    return m_pszData;
}

CString::Data* CString::GetData() const
{
    return reinterpret_cast<Data*>(m_pszData) - 1;
}

void CString::Assign(LPCSTR pch, int nLength)
{
    if (nLength == 0) {
        Empty();
        return;
    }
    Data* pNew = Allocate(nLength);
    memcpy(pNew->Text(), pch, nLength);
    pNew->Text()[nLength] = '\0';
    pNew->nDataLength = nLength;
    Release();
    m_pszData = pNew->Text();
}

void CString::Append(LPCSTR pch, int nLength)
{
    if (nLength == 0)
        return;
    int nOld = GetLength();
    if (nLength > INT_MAX / 2 - nOld)
        AfxThrowMemoryException();
    Data* pData = GetData();
    // pch may point into this text; when the buffer must move, the old one
    // stays alive until the bytes are copied.
    if (!IsEmptyData(pData) && InterlockedExchangeAdd(&pData->nRefs, 0) == 1 &&
        pData->nAllocLength >= nOld + nLength) {
        memmove(m_pszData + nOld, pch, nLength);
    } else {
        int nAlloc = nOld + nLength;
        if (nAlloc < INT_MAX / 4)
            nAlloc += nAlloc / 2;
        Data* pNew = Allocate(nAlloc);
        memcpy(pNew->Text(), m_pszData, nOld);
        memcpy(pNew->Text() + nOld, pch, nLength);
        Release();
        m_pszData = pNew->Text();
    }
    GetData()->nDataLength = nOld + nLength;
    m_pszData[nOld + nLength] = '\0';
}

// Makes the buffer this object's own, with room for nMinAlloc bytes.
void CString::PrepareWrite(int nMinAlloc)
{
    Data* pData = GetData();
    bool bShared = IsEmptyData(pData) || InterlockedExchangeAdd(&pData->nRefs, 0) > 1;
    if (!bShared && pData->nAllocLength >= nMinAlloc)
        return;
    int nLength = GetLength();
    Data* pNew = Allocate(nMinAlloc > nLength ? nMinAlloc : nLength);
    memcpy(pNew->Text(), m_pszData, nLength + 1);
    pNew->nDataLength = nLength;
    Release();
    m_pszData = pNew->Text();
}

void CString::Release()
{
    Data* pData = GetData();
    if (IsEmptyData(pData))
        return;
    if (InterlockedDecrement(&pData->nRefs) == 0)
        free(pData);
    m_pszData = EmptyText();
}

CString::Data* CString::Allocate(int nAlloc)
{
    if (nAlloc < 0 || nAlloc > INT_MAX / 2)
        AfxThrowMemoryException();
    Data* pData = static_cast<Data*>(malloc(sizeof(Data) + nAlloc + 1));
    if (pData == NULL)
        AfxThrowMemoryException();
    pData->nRefs = 1;
    pData->nDataLength = 0;
    pData->nAllocLength = nAlloc;
    pData->Text()[0] = '\0';
    pData->Text()[nAlloc] = '\0';
    return pData;
}

CString CString::Concatenate(LPCSTR pch1, int nLength1, LPCSTR pch2, int nLength2)
{
    if (nLength2 > INT_MAX / 2 - nLength1)
        AfxThrowMemoryException();
    CString result;
    if (nLength1 + nLength2 > 0) {
        result.PrepareWrite(nLength1 + nLength2);
        memcpy(result.m_pszData, pch1, nLength1);
        memcpy(result.m_pszData + nLength1, pch2, nLength2);
        result.GetData()->nDataLength = nLength1 + nLength2;
        result.m_pszData[nLength1 + nLength2] = '\0';
    }
    return result;
}

CString operator+(const CString& string1, const CString& string2)
{
    return CString::Concatenate(string1, string1.GetLength(), string2, string2.GetLength());
}

CString operator+(const CString& string, LPCSTR psz)
{
    if (psz == NULL)
        psz = "";
    return CString::Concatenate(string, string.GetLength(), psz, CheckedLength(strlen(psz)));
}

CString operator+(LPCSTR psz, const CString& string)
{
    if (psz == NULL)
        psz = "";
    return CString::Concatenate(psz, CheckedLength(strlen(psz)), string, string.GetLength());
}

CString operator+(const CString& string, char ch)
{
    return CString::Concatenate(string, string.GetLength(), &ch, 1);
}

CString operator+(char ch, const CString& string)
{
    return CString::Concatenate(&ch, 1, string, string.GetLength());
}

bool operator==(const CString& string1, const CString& string2)
{
    int nLength = string1.GetLength();
    return nLength == string2.GetLength() && memcmp(string1.GetString(), string2.GetString(), nLength) == 0;
}

bool operator==(const CString& string, LPCSTR psz)
{
    return string.Compare(psz) == 0;
}

bool operator==(LPCSTR psz, const CString& string)
{
    return string.Compare(psz) == 0;
}

bool operator!=(const CString& string1, const CString& string2)
{
    return !(string1 == string2);
}

bool operator!=(const CString& string, LPCSTR psz)
{
    return !(string == psz);
}

bool operator!=(LPCSTR psz, const CString& string)
{
    return !(string == psz);
}
