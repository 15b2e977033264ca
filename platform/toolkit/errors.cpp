/*
 * Builds, throws and describes the toolkit's errors. The throw functions at the end allocate an
 * error with a new that returns NULL on failure, and fall back on one static memory error in that
 * case. Whoever catches the pointer asks the virtual GetErrorMessage for a text, which goes
 * through CopyMessage into the caller's buffer, and then calls Delete.
 */
#include "errors.h"

#include <cstring>
#include <new>

CException::CException(BOOL bAutoDelete) : m_bAutoDelete(bAutoDelete) {}

CException::~CException() = default;

void CException::Delete()
{
    // The flag must match how the object was made: delete on the static memory error would be
    // undefined behaviour.
    if (m_bAutoDelete)
        delete this;
}

BOOL CException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    return CopyMessage(NULL, lpszError, nMaxError, pnHelpContext);
}

BOOL CException::CopyMessage(LPCSTR pszMessage, LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext)
{
    if (pnHelpContext != NULL)
        *pnHelpContext = 0;
    if (lpszError == NULL || nMaxError == 0)
        return FALSE;
    if (pszMessage == NULL) {
        lpszError[0] = '\0';
        return FALSE;
    }
    size_t nCopy = strlen(pszMessage);
    // A zero nMaxError has already returned, so the subtraction cannot wrap. With nMaxError 8, the
    // 14 bytes of "Out of memory." are cut to 7, the zero goes to index 7, and the result is still
    // TRUE.
    if (nCopy > nMaxError - 1)
        nCopy = nMaxError - 1;
    memcpy(lpszError, pszMessage, nCopy);
    lpszError[nCopy] = '\0';
    return TRUE;
}

BOOL CMemoryException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    return CopyMessage("Out of memory.", lpszError, nMaxError, pnHelpContext);
}

BOOL CInvalidArgException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    return CopyMessage("Invalid argument.", lpszError, nMaxError, pnHelpContext);
}

CFileException::CFileException(int cause, LONG lOsError, LPCSTR lpszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName)
{
}

BOOL CFileException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    // Indexed by the cause enum, so both must keep the same order and length: sharingViolation is
    // 11 and picks "Sharing violation.".
    static const char* const s_messages[] = {
        "No error.",
        "File error.",
        "File not found.",
        "Bad path.",
        "Too many open files.",
        "Access denied.",
        "Invalid file.",
        "Cannot remove the current directory.",
        "Directory full.",
        "Bad seek.",
        "Hardware I/O error.",
        "Sharing violation.",
        "Lock violation.",
        "Disk full.",
        "End of file.",
    };
    int cause = m_cause;
    // m_cause is public and may hold any number; one outside the table would read past it.
    if (cause < 0 || cause >= static_cast<int>(sizeof(s_messages) / sizeof(s_messages[0])))
        cause = genericException;
    return CopyMessage(s_messages[cause], lpszError, nMaxError, pnHelpContext);
}

int CFileException::OsErrorToException(LONG lOsError)
{
    switch (lOsError) {
    case ERROR_SUCCESS:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
        return badPath;
    case ERROR_ACCESS_DENIED:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    case ERROR_DISK_FULL:
        return diskFull;
    case ERROR_WRITE_FAULT:
        return hardIO;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return accessDenied;
    default:
        return genericException;
    }
}

namespace {

// Preallocated: throwing must not need the memory that has run out.
CMemoryException g_memoryException(FALSE);

}  // namespace

void AfxThrowMemoryException()
{
    throw &g_memoryException;
}

void AfxThrowInvalidArgException()
{
    CInvalidArgException* pException = new (std::nothrow) CInvalidArgException;
    // This call does not return, so the throw below never sees NULL.
    if (pException == NULL)
        AfxThrowMemoryException();
    throw pException;
}

void AfxThrowFileException(int cause, LONG lOsError, LPCSTR lpszFileName)
{
    CFileException* pException = new (std::nothrow) CFileException(cause, lOsError, lpszFileName);
    if (pException == NULL)
        AfxThrowMemoryException();
    throw pException;
}
