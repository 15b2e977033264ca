/*
 * Opens URLs through WinInet and hands the reply back as a line-readable file. OpenURL wraps the
 * request handle in a CHttpFile or CInternetFile; ReadString, inherited from CStdioFile, then
 * fills its buffer through the virtual Read, which ends up in InternetReadFile. Session and files
 * each own one handle and close it on destruction. A closed session refuses further requests.
 */
#include "internet.h"

#include <cstring>
#include <new>

#include "app.h"
#include "url.h"

CStdioFile::CStdioFile() : m_pBuffer(NULL), m_nBufferPos(0), m_nBufferEnd(0) {}

CStdioFile::~CStdioFile()
{
    delete[] m_pBuffer;
}

BOOL CStdioFile::ReadString(CString& rString)
{
    rString.Empty();
    // The buffer is allocated on the first call, so a file read only through Read never pays for
    // it.
    if (m_pBuffer == NULL) {
        m_pBuffer = new (std::nothrow) char[bufferSize];
        if (m_pBuffer == NULL)
            AfxThrowMemoryException();
    }
    // Tells a last line without a line feed from the real end. For "ab\r\ncd" the calls give
    // "ab\r", then "cd" with TRUE once Read returns 0, then FALSE.
    BOOL bAnyByte = FALSE;
    for (;;) {
        // Bytes from m_nBufferPos up to m_nBufferEnd are read but not yet delivered; a direct call
        // to Read would skip them. Both are reset before refilling, so the buffer counts as empty
        // if Read throws.
        if (m_nBufferPos == m_nBufferEnd) {
            m_nBufferPos = 0;
            m_nBufferEnd = 0;
            UINT nRead = Read(m_pBuffer, bufferSize);
            if (nRead == 0)
                return bAnyByte;
            m_nBufferEnd = nRead;
        }
        // A line feed is never the trail byte of a double-byte character,
        // so a plain byte search finds every line end.
        const char* pStart = m_pBuffer + m_nBufferPos;
        UINT nAvailable = m_nBufferEnd - m_nBufferPos;
        const char* pLineFeed = static_cast<const char*>(memchr(pStart, '\n', nAvailable));
        if (pLineFeed != NULL) {
            UINT nLine = static_cast<UINT>(pLineFeed - pStart);
            rString += CString(pStart, static_cast<int>(nLine));
            // Steps over the line feed as well. An empty line has nLine 0 and still returns TRUE,
            // so callers must test the result and not the text.
            m_nBufferPos += nLine + 1;
            return TRUE;
        }
        // The line goes on past the buffer: keep this piece and refill. Lines longer than
        // bufferSize are joined this way.
        rString += CString(pStart, static_cast<int>(nAvailable));
        m_nBufferPos = m_nBufferEnd;
        bAnyByte = TRUE;
    }
}

CInternetFile::CInternetFile(HINTERNET hFile, LPCSTR pstrURL, DWORD_PTR dwContext) : m_dwContext(dwContext)
{
    m_hFile = hFile;
    m_strFileName = pstrURL;
}

CInternetFile::~CInternetFile()
{
    // Must happen here: the base destructor would pass the handle to CloseHandle, which is wrong
    // for a WinInet handle. Abort leaves hFileNull, so the base then does nothing.
    Abort();
}

UINT CInternetFile::Read(void* lpBuf, UINT nCount)
{
    if (nCount == 0)
        return 0;
    DWORD dwRead = 0;
    if (!::InternetReadFile(m_hFile, lpBuf, nCount, &dwRead))
        AfxThrowInternetException(m_dwContext);
    return dwRead;
}

void CInternetFile::Write(const void*, UINT)
{
    // No system call has failed here, so the error code is given explicitly.
    AfxThrowInternetException(m_dwContext, ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
}

void CInternetFile::Close()
{
    HINTERNET hFile = m_hFile;
    m_hFile = hFileNull;
    if (hFile != hFileNull && !::InternetCloseHandle(hFile))
        AfxThrowInternetException(m_dwContext);
}

void CInternetFile::Abort()
{
    if (m_hFile != hFileNull) {
        ::InternetCloseHandle(m_hFile);
        m_hFile = hFileNull;
    }
}

CHttpFile::CHttpFile(HINTERNET hFile, LPCSTR pstrURL, DWORD_PTR dwContext) : CInternetFile(hFile, pstrURL, dwContext)
{
}

BOOL CHttpFile::QueryInfo(DWORD dwInfoLevel, CString& rString, LPDWORD lpdwIndex) const
{
    rString.Empty();
    if (m_hFile == hFileNull)
        return FALSE;
    char szValue[256];
    DWORD dwLength = sizeof szValue;
    if (::HttpQueryInfoA(m_hFile, dwInfoLevel, szValue, &dwLength, lpdwIndex)) {
        rString = CString(szValue, static_cast<int>(dwLength));
        return TRUE;
    }
    // Only a value too long for szValue is worth a second try. A value of 300 characters sets
    // dwLength to 301; after the successful second call it is 300, without the zero.
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return FALSE;
    // dwLength now holds the size needed, with the terminating zero.
    char* pszValue = new (std::nothrow) char[dwLength + 1];
    if (pszValue == NULL)
        AfxThrowMemoryException();
    BOOL bFound = ::HttpQueryInfoA(m_hFile, dwInfoLevel, pszValue, &dwLength, lpdwIndex);
    if (bFound)
        rString = CString(pszValue, static_cast<int>(dwLength));
    delete[] pszValue;
    return bFound;
}

CInternetSession::CInternetSession(LPCSTR pstrAgent, DWORD_PTR dwContext, DWORD dwAccessType, LPCSTR pstrProxyName,
                                   LPCSTR pstrProxyBypass, DWORD dwFlags)
    : m_hSession(NULL), m_dwContext(dwContext)
{
    if (pstrAgent == NULL)
        pstrAgent = AfxGetAppName();
    m_hSession = ::InternetOpenA(pstrAgent, dwAccessType, pstrProxyName, pstrProxyBypass, dwFlags);
    if (m_hSession == NULL)
        AfxThrowInternetException(m_dwContext);
}

CInternetSession::~CInternetSession()
{
    if (m_hSession != NULL)
        ::InternetCloseHandle(m_hSession);
}

CStdioFile* CInternetSession::OpenURL(LPCSTR pstrURL, DWORD_PTR dwContext, DWORD dwFlags, LPCSTR pstrHeaders,
                                      DWORD dwHeadersLength)
{
    if (m_hSession == NULL)
        AfxThrowInternetException(dwContext, ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    DWORD dwServiceType;
    CString strServer;
    CString strObject;
    INTERNET_PORT nPort = 0;
    // The parse rejects a malformed URL before any request and supplies the service type that
    // picks the class below; the system gets pstrURL itself, not the parts.
    if (!AfxParseURL(pstrURL, dwServiceType, strServer, strObject, nPort))
        AfxThrowInternetException(dwContext, ERROR_INTERNET_INVALID_URL);

    HINTERNET hFile = ::InternetOpenUrlA(m_hSession, pstrURL, pstrHeaders, dwHeadersLength, dwFlags, dwContext);
    if (hFile == NULL)
        AfxThrowInternetException(dwContext);

    CInternetFile* pFile;
    if (dwServiceType == AFX_INET_SERVICE_HTTP || dwServiceType == AFX_INET_SERVICE_HTTPS)
        pFile = new (std::nothrow) CHttpFile(hFile, pstrURL, dwContext);
    else
        pFile = new (std::nothrow) CInternetFile(hFile, pstrURL, dwContext);
    // No object has taken the handle yet, so it must be closed here or it would leak.
    if (pFile == NULL) {
        ::InternetCloseHandle(hFile);
        AfxThrowMemoryException();
    }
    return pFile;
}

BOOL CInternetSession::SetOption(DWORD dwOption, DWORD dwValue)
{
    if (m_hSession == NULL)
        return FALSE;
    return ::InternetSetOptionA(m_hSession, dwOption, &dwValue, sizeof dwValue);
}

void CInternetSession::Close()
{
    HINTERNET hSession = m_hSession;
    // Cleared so that a second Close or the destructor does not close it again.
    m_hSession = NULL;
    if (hSession != NULL)
        ::InternetCloseHandle(hSession);
}
