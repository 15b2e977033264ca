// The toolkit's error family. Errors are thrown as pointers and caught as the
// base class, whose Delete releases them:
//     try { ... } catch (CException* e) { e->Delete(); }
// The memory error is a single preallocated object, since running out of
// memory must not need memory to report it; Delete leaves it alone.
#pragma once

#include "platform/system.h"
#include "text.h"

class CException {
public:
    explicit CException(BOOL bAutoDelete = TRUE);
    virtual ~CException();
    CException(const CException&) = delete;
    CException& operator=(const CException&) = delete;

    // Frees an error thrown with new; does nothing for a preallocated one.
    void Delete();

    // Copies a short description, always zero-terminated and cut to
    // nMaxError bytes; FALSE when there is none. No help context is kept, so
    // *pnHelpContext becomes 0.
    virtual BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const;

protected:
    static BOOL CopyMessage(LPCSTR pszMessage, LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext);

private:
    BOOL m_bAutoDelete;
};

class CMemoryException : public CException {
public:
    explicit CMemoryException(BOOL bAutoDelete = TRUE) : CException(bAutoDelete) {}
    BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const override;
};

class CInvalidArgException : public CException {
public:
    explicit CInvalidArgException(BOOL bAutoDelete = TRUE) : CException(bAutoDelete) {}
    BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const override;
};

class CFileException : public CException {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    explicit CFileException(int cause = none, LONG lOsError = -1, LPCSTR lpszFileName = NULL);
    BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const override;

    // The cause that a system error code (GetLastError) stands for.
    static int OsErrorToException(LONG lOsError);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1, LPCSTR lpszFileName = NULL);
