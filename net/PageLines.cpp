#include "net/PageLines.h"

#include <cstring>

bool CPageLines::Receive(const char* pBytes, size_t nBytes)
{
    if (nBytes > kMaxPageBytes - m_nBytes)
        return false;
    m_nBytes += nBytes;
    // The bytes come from a C library's callback, which no exception may
    // cross.
    try {
        // A line feed is never the trail byte of a double-byte character,
        // so a plain byte search finds every line end.
        const char* pEnd = pBytes + nBytes;
        while (pBytes < pEnd) {
            const char* pLineFeed = static_cast<const char*>(memchr(pBytes, '\n', static_cast<size_t>(pEnd - pBytes)));
            const char* pLineEnd = pLineFeed != NULL ? pLineFeed : pEnd;
            m_strText += CString(pBytes, static_cast<int>(pLineEnd - pBytes));
            m_bLineOpen = pLineFeed == NULL;
            if (pLineFeed != NULL)
                m_strText += "\r\n";
            pBytes = pLineEnd + (pLineFeed != NULL ? 1 : 0);
        }
        return true;
    } catch (CException* pException) {
        pException->Delete();
        return false;
    }
}

CString CPageLines::GetText() const
{
    CString strText = m_strText;
    if (m_bLineOpen)
        strText += "\r\n";
    return strText;
}
