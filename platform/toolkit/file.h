// CFile: a local file over the system's file handles. Every failure raises
// CFileException, except in Open, which reports it through its result (and
// through pError when given). The object owns its handle and closes it when
// destroyed; a failure of that last close is not reported.
#pragma once

#include "platform/system.h"
#include "errors.h"
#include "text.h"

class CFile {
public:
    enum OpenFlags {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000
    };

    static const HANDLE hFileNull;

    CFile();
    // Opens at once and raises CFileException on failure.
    CFile(LPCSTR lpszFileName, UINT nOpenFlags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // modeCreate creates a missing file and empties an existing one, unless
    // modeNoTruncate is given too; without modeCreate the file must exist.
    // On failure the object stays closed and *pError, when given, holds the
    // cause, the system error and the file name.
    virtual BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL);
    virtual UINT Read(void* lpBuf, UINT nCount);
    // Writes all nCount bytes or raises CFileException (diskFull for a short
    // write).
    virtual void Write(const void* lpBuf, UINT nCount);
    virtual void Close();
    // Closes without raising an error.
    virtual void Abort();

    CString GetFilePath() const { return m_strFileName; }
    BOOL IsOpen() const { return m_hFile != hFileNull; }

    HANDLE m_hFile;

protected:
    [[noreturn]] void ThrowOsError(DWORD dwError) const;

    CString m_strFileName;
};
