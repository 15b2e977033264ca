// CStringArray: texts in order, reached by position. Every access by position
// outside 0..GetUpperBound() raises CInvalidArgException, so a caller that
// trusts a count it was given gets an error rather than a stray read.
#pragma once

#include "platform/system.h"
#include "text.h"

class CStringArray {
public:
    CStringArray();
    ~CStringArray();
    CStringArray(const CStringArray&) = delete;
    CStringArray& operator=(const CStringArray&) = delete;

    INT_PTR GetSize() const { return m_nSize; }
    INT_PTR GetCount() const { return m_nSize; }
    INT_PTR GetUpperBound() const { return m_nSize - 1; }
    BOOL IsEmpty() const { return m_nSize == 0; }

    // Appends a copy and returns its index.
    INT_PTR Add(const CString& newElement);
    INT_PTR Add(LPCSTR newElement);

    const CString& GetAt(INT_PTR nIndex) const;
    CString& GetAt(INT_PTR nIndex);
    CString& ElementAt(INT_PTR nIndex);
    void SetAt(INT_PTR nIndex, LPCSTR newElement);
    void SetAt(INT_PTR nIndex, const CString& newElement);
    const CString& operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
    CString& operator[](INT_PTR nIndex) { return GetAt(nIndex); }

    // nIndex may be GetSize() (insert at the end); nCount copies are inserted.
    void InsertAt(INT_PTR nIndex, const CString& newElement, INT_PTR nCount = 1);
    void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1);
    void RemoveAll();

private:
    void CheckIndex(INT_PTR nIndex) const;
    void Reserve(INT_PTR nCapacity);

    CString* m_pData;
    INT_PTR m_nSize;
    INT_PTR m_nCapacity;
};
