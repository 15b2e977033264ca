// CString: the narrow, reference-counted text of the toolkit. Copies share
// one buffer until one of them is changed; the count is kept with the
// system's interlocked operations, so a copy made on one thread may be copied
// and released on another. A single CString object is not to be changed by two
// threads at once. Every search respects the double-byte characters of the
// ANSI code page (IsDBCSLeadByte): a lead byte and its trail byte are one
// character, so a trail byte is never found on its own. Comparisons are byte
// for byte and case-sensitive. Running out of memory raises CMemoryException.
#pragma once

#include "platform/system.h"

class CString {
public:
    CString();
    CString(const CString& stringSrc);
    CString(LPCSTR psz);  // NULL gives the empty text
    CString(LPCSTR pch, int nLength);  // exactly nLength bytes, which may include zeros
    CString(char ch, int nRepeat = 1);
    ~CString();

    CString& operator=(const CString& stringSrc);
    CString& operator=(LPCSTR psz);
    CString& operator=(char ch);

    CString& operator+=(const CString& string);
    CString& operator+=(LPCSTR psz);
    CString& operator+=(char ch);

    operator LPCSTR() const { return m_pszData; }
    LPCSTR GetString() const { return m_pszData; }
    int GetLength() const;
    BOOL IsEmpty() const { return GetLength() == 0; }
    void Empty();

    // Index 0 to GetLength(); the index GetLength() gives the terminating
    // zero. Any other index raises CInvalidArgException.
    char GetAt(int nIndex) const;
    char operator[](int nIndex) const { return GetAt(nIndex); }
    void SetAt(int nIndex, char ch);

    // Byte-wise comparison in the manner of strcmp: < 0, 0 or > 0.
    int Compare(LPCSTR psz) const;

    // Parts are clamped as MFC clamps them: a negative count or start counts
    // as 0, and a part reaching past the end stops at the end.
    CString Left(int nCount) const;
    CString Mid(int nFirst) const;
    CString Mid(int nFirst, int nCount) const;
    CString Right(int nCount) const;

    // Searches go from the first character, so a start in the middle of a
    // double-byte character cannot produce a false hit; they return the byte
    // index of the first character at or after nStart that matches, or -1.
    // A single byte matches only a single-byte character.
    int Find(char ch, int nStart = 0) const;
    int Find(LPCSTR pszSub, int nStart = 0) const;
    int ReverseFind(char ch) const;

    // Replaces every occurrence of pszOld, scanning left to right without
    // overlap and going on after each inserted replacement; returns how many
    // were replaced. An empty pszOld replaces nothing.
    int Replace(LPCSTR pszOld, LPCSTR pszNew);

    // Direct access to the bytes: the buffer holds at least nMinBufLength
    // bytes plus a terminating zero and belongs to this object alone until
    // ReleaseBuffer, which takes the new length (-1: up to the first zero).
    LPSTR GetBuffer(int nMinBufLength = 0);
    void ReleaseBuffer(int nNewLength = -1);
    LPSTR GetBufferSetLength(int nNewLength);

    friend CString operator+(const CString& string1, const CString& string2);
    friend CString operator+(const CString& string, LPCSTR psz);
    friend CString operator+(LPCSTR psz, const CString& string);
    friend CString operator+(const CString& string, char ch);
    friend CString operator+(char ch, const CString& string);

private:
    struct Data;

    static char* EmptyText();
    static bool IsEmptyData(const Data* pData);
    Data* GetData() const;
    void Assign(LPCSTR pch, int nLength);
    void Append(LPCSTR pch, int nLength);
    void PrepareWrite(int nMinAlloc);
    void Release();
    static Data* Allocate(int nAlloc);
    static CString Concatenate(LPCSTR pch1, int nLength1, LPCSTR pch2, int nLength2);

    LPSTR m_pszData;
};

bool operator==(const CString& string1, const CString& string2);
bool operator==(const CString& string, LPCSTR psz);
bool operator==(LPCSTR psz, const CString& string);
bool operator!=(const CString& string1, const CString& string2);
bool operator!=(const CString& string, LPCSTR psz);
bool operator!=(LPCSTR psz, const CString& string);

// The length in bytes of the character that starts at psz: 2 for a lead byte
// followed by a trail byte, 1 otherwise (also for a lead byte before the end).
int AfxCharLength(LPCSTR psz);
