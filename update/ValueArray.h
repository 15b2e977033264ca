// CValueArray: values in order, reached by position, with the few operations
// of a standard vector that the updater uses. It holds its values in one
// array of the toolkit's kind: running out of memory raises
// CMemoryException, and the C++ library's containers, with their exceptions
// and text, stay out of Update.exe.
#pragma once

#include "platform/toolkit/toolkit.h"

#include <cstddef>
#include <new>

template <typename T>
class CValueArray {
public:
    CValueArray() : m_pData(nullptr), m_nSize(0), m_nCapacity(0) {}
    ~CValueArray() { delete[] m_pData; }
    CValueArray(const CValueArray&) = delete;
    CValueArray& operator=(const CValueArray&) = delete;

    size_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    const T& operator[](size_t nIndex) const { return m_pData[nIndex]; }
    T& operator[](size_t nIndex) { return m_pData[nIndex]; }
    const T* begin() const { return m_pData; }
    const T* end() const { return m_pData + m_nSize; }
    T* begin() { return m_pData; }
    T* end() { return m_pData + m_nSize; }

    void push_back(const T& value)
    {
        if (m_nSize == m_nCapacity) {
            // The value may be one of this array's own, which the growth
            // frees: it is copied out first.
            T copy = value;
            Grow();
            m_pData[m_nSize++] = copy;
            return;
        }
        m_pData[m_nSize++] = value;
    }

    void clear()
    {
        delete[] m_pData;
        m_pData = nullptr;
        m_nSize = 0;
        m_nCapacity = 0;
    }

private:
    void Grow()
    {
        size_t nCapacity = m_nCapacity == 0 ? 8 : m_nCapacity * 2;
        if (nCapacity > static_cast<size_t>(0x7FFFFFFF) / sizeof(T))
            AfxThrowMemoryException();
        T* pData = new (std::nothrow) T[nCapacity];
        if (pData == nullptr)
            AfxThrowMemoryException();
        for (size_t i = 0; i < m_nSize; i++)
            pData[i] = m_pData[i];
        delete[] m_pData;
        m_pData = pData;
        m_nCapacity = nCapacity;
    }

    T* m_pData;
    size_t m_nSize;
    size_t m_nCapacity;
};
