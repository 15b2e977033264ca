#include "textarray.h"

#include <new>

#include "errors.h"

CStringArray::CStringArray() : m_pData(NULL), m_nSize(0), m_nCapacity(0) {}

CStringArray::~CStringArray()
{
    delete[] m_pData;
}

INT_PTR CStringArray::Add(const CString& newElement)
{
    // newElement may be an element of this array: copy it before growing.
    CString element(newElement);
    Reserve(m_nSize + 1);
    m_pData[m_nSize] = element;
    return m_nSize++;
}

INT_PTR CStringArray::Add(LPCSTR newElement)
{
    return Add(CString(newElement));
}

const CString& CStringArray::GetAt(INT_PTR nIndex) const
{
    CheckIndex(nIndex);
    return m_pData[nIndex];
}

CString& CStringArray::GetAt(INT_PTR nIndex)
{
    CheckIndex(nIndex);
    return m_pData[nIndex];
}

CString& CStringArray::ElementAt(INT_PTR nIndex)
{
    return GetAt(nIndex);
}

void CStringArray::SetAt(INT_PTR nIndex, LPCSTR newElement)
{
    CheckIndex(nIndex);
    m_pData[nIndex] = newElement;
}

void CStringArray::SetAt(INT_PTR nIndex, const CString& newElement)
{
    CheckIndex(nIndex);
    m_pData[nIndex] = newElement;
}

void CStringArray::InsertAt(INT_PTR nIndex, const CString& newElement, INT_PTR nCount)
{
    if (nIndex < 0 || nIndex > m_nSize || nCount < 0)
        AfxThrowInvalidArgException();
    if (nCount == 0)
        return;
    CString element(newElement);
    Reserve(m_nSize + nCount);
    for (INT_PTR i = m_nSize - 1; i >= nIndex; --i)
        m_pData[i + nCount] = m_pData[i];
    for (INT_PTR i = 0; i < nCount; ++i)
        m_pData[nIndex + i] = element;
    m_nSize += nCount;
}

void CStringArray::RemoveAt(INT_PTR nIndex, INT_PTR nCount)
{
    if (nIndex < 0 || nCount < 0 || nIndex > m_nSize || nCount > m_nSize - nIndex)
        AfxThrowInvalidArgException();
    for (INT_PTR i = nIndex; i + nCount < m_nSize; ++i)
        m_pData[i] = m_pData[i + nCount];
    for (INT_PTR i = m_nSize - nCount; i < m_nSize; ++i)
        m_pData[i].Empty();
    m_nSize -= nCount;
}

void CStringArray::RemoveAll()
{
    delete[] m_pData;
    m_pData = NULL;
    m_nSize = 0;
    m_nCapacity = 0;
}

void CStringArray::CheckIndex(INT_PTR nIndex) const
{
    if (nIndex < 0 || nIndex >= m_nSize)
        AfxThrowInvalidArgException();
}

void CStringArray::Reserve(INT_PTR nCapacity)
{
    if (nCapacity <= m_nCapacity)
        return;
    INT_PTR nNew = m_nCapacity < 4 ? 4 : m_nCapacity;
    while (nNew < nCapacity) {
        if (nNew > static_cast<INT_PTR>(0x7FFFFFF))
            AfxThrowMemoryException();
        nNew *= 2;
    }
    CString* pNew = new (std::nothrow) CString[nNew];
    if (pNew == NULL)
        AfxThrowMemoryException();
    // Copies of texts share their buffers, so moving the elements cannot fail.
    for (INT_PTR i = 0; i < m_nSize; ++i)
        pNew[i] = m_pData[i];
    delete[] m_pData;
    m_pData = pNew;
    m_nCapacity = nNew;
}
