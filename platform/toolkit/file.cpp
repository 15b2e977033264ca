/*
 * Wraps a system file handle whose state lives in m_hFile: hFileNull means closed, anything else
 * is owned here. Open translates the flag groups into CreateFileA arguments and stores the handle
 * only on success. Read, Write and Close turn a failed system call into a thrown CFileException
 * through ThrowOsError, which adds the file name.
 */
#include "file.h"

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

CFile::CFile() : m_hFile(hFileNull) {}

CFile::CFile(LPCSTR lpszFileName, UINT nOpenFlags) : m_hFile(hFileNull)
{
    CFileException error;
    // A constructor that throws gets no destructor call, but a failed Open leaves no handle to
    // release.
    if (!Open(lpszFileName, nOpenFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile()
{
    // In a destructor this virtual call reaches CFile::Abort, so a derived class with another kind
    // of handle must close it in its own destructor.
    if (m_hFile != hFileNull)
        Abort();
}

BOOL CFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    if (m_hFile != hFileNull)
        Abort();

    DWORD dwAccess;
    // The low two bits hold the access mode; the value 3 matches none and is refused before the
    // system is asked.
    switch (nOpenFlags & 3) {
    case modeRead:
        dwAccess = GENERIC_READ;
        break;
    case modeWrite:
        dwAccess = GENERIC_WRITE;
        break;
    case modeReadWrite:
        dwAccess = GENERIC_READ | GENERIC_WRITE;
        break;
    default:
        if (pError != NULL) {
            pError->m_cause = CFileException::genericException;
            pError->m_lOsError = ERROR_INVALID_PARAMETER;
            pError->m_strFileName = lpszFileName;
        }
        return FALSE;
    }

    DWORD dwShare;
    switch (nOpenFlags & 0x70) {
    case shareExclusive:
        dwShare = 0;
        break;
    case shareDenyWrite:
        dwShare = FILE_SHARE_READ;
        break;
    case shareDenyRead:
        dwShare = FILE_SHARE_WRITE;
        break;
    case shareDenyNone:
        dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    // Reached by shareCompat (0) and by the undefined values 0x50 to 0x70; they share nothing,
    // like shareExclusive.
    default:
        dwShare = 0;
        break;
    }

    DWORD dwCreation;
    if (nOpenFlags & modeCreate)
        dwCreation = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    else
        dwCreation = OPEN_EXISTING;

    HANDLE hFile = ::CreateFileA(lpszFileName, dwAccess, dwShare, NULL, dwCreation, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        // Fetched first, because later calls may replace the thread's last error.
        DWORD dwError = ::GetLastError();
        if (pError != NULL) {
            pError->m_lOsError = static_cast<LONG>(dwError);
            pError->m_cause = CFileException::OsErrorToException(static_cast<LONG>(dwError));
            pError->m_strFileName = lpszFileName;
        }
        return FALSE;
    }
    m_hFile = hFile;
    m_strFileName = lpszFileName;
    return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount)
{
    if (nCount == 0)
        return 0;
    DWORD dwRead = 0;
    if (!::ReadFile(m_hFile, lpBuf, nCount, &dwRead, NULL))
        ThrowOsError(::GetLastError());
    return dwRead;
}

void CFile::Write(const void* lpBuf, UINT nCount)
{
    if (nCount == 0)
        return;
    DWORD dwWritten = 0;
    if (!::WriteFile(m_hFile, lpBuf, nCount, &dwWritten, NULL))
        ThrowOsError(::GetLastError());
    if (dwWritten != nCount)
        AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
}

void CFile::Close()
{
    HANDLE hFile = m_hFile;
    // Cleared before closing, so that after a throw the destructor does not close the same handle
    // twice.
    m_hFile = hFileNull;
    if (hFile != hFileNull && !::CloseHandle(hFile))
        ThrowOsError(::GetLastError());
}

void CFile::Abort()
{
    if (m_hFile != hFileNull) {
        ::CloseHandle(m_hFile);
        m_hFile = hFileNull;
    }
}

void CFile::ThrowOsError(DWORD dwError) const
{
    AfxThrowFileException(CFileException::OsErrorToException(static_cast<LONG>(dwError)),
                          static_cast<LONG>(dwError), m_strFileName);
}
