#include "update/WholeFile.h"

namespace {

const int kHeldAttempts = 6;
const DWORD kHeldRetryMs = 50;
const DWORD kCopyBlockSize = 65536;

bool IsHeldError(DWORD dwError)
{
    return dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION || dwError == ERROR_ACCESS_DENIED;
}

HANDLE OpenToRead(const CString& strPath)
{
    for (int nAttempt = 1;; nAttempt++) {
        HANDLE hFile = CreateFileA(strPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (hFile != INVALID_HANDLE_VALUE || nAttempt == kHeldAttempts || !IsHeldError(GetLastError()))
            return hFile;
        Sleep(kHeldRetryMs);
    }
}

HANDLE CreateTemporary(const CString& strTemporary)
{
    return CreateFileA(strTemporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
}

bool CopyBytes(HANDLE hFrom, HANDLE hTo)
{
    char block[kCopyBlockSize];
    for (;;) {
        DWORD dwRead = 0;
        if (!ReadFile(hFrom, block, sizeof block, &dwRead, NULL))
            return false;
        if (dwRead == 0)
            return FlushFileBuffers(hTo) != FALSE;
        DWORD dwWritten = 0;
        if (!WriteFile(hTo, block, dwRead, &dwWritten, NULL) || dwWritten != dwRead)
            return false;
    }
}

// The last step of both writes: the closed temporary goes over its place
// when it was filled and flushed, and is deleted otherwise.
bool PlaceTemporary(bool bFilled, const CString& strTemporary, const CString& strPath, DWORD dwWriteThrough)
{
    if (bFilled && MoveReplacing(strTemporary, strPath, dwWriteThrough))
        return true;
    DeleteFileA(strTemporary);
    return false;
}

}  // namespace

bool MoveReplacing(const CString& strFrom, const CString& strTo, DWORD dwWriteThrough)
{
    for (int nAttempt = 1;; nAttempt++) {
        if (MoveFileExA(strFrom, strTo, MOVEFILE_REPLACE_EXISTING | dwWriteThrough))
            return true;
        if (nAttempt == kHeldAttempts || !IsHeldError(GetLastError()))
            return false;
        Sleep(kHeldRetryMs);
    }
}

bool WriteWholeFile(const CString& strPath, LPCSTR pszTemporarySuffix, const void* pBytes, DWORD dwSize)
{
    CString strTemporary = strPath + pszTemporarySuffix;
    HANDLE hFile = CreateTemporary(strTemporary);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwWritten = 0;
    bool bWritten = WriteFile(hFile, pBytes, dwSize, &dwWritten, NULL) && dwWritten == dwSize && FlushFileBuffers(hFile);
    CloseHandle(hFile);
    return PlaceTemporary(bWritten, strTemporary, strPath, MOVEFILE_WRITE_THROUGH);
}

bool CopyWholeFile(const CString& strFrom, const CString& strTo, LPCSTR pszTemporarySuffix, DWORD dwWriteThrough)
{
    CString strTemporary = strTo + pszTemporarySuffix;
    HANDLE hFrom = OpenToRead(strFrom);
    if (hFrom == INVALID_HANDLE_VALUE)
        return false;
    HANDLE hTo = CreateTemporary(strTemporary);
    bool bCopied = hTo != INVALID_HANDLE_VALUE && CopyBytes(hFrom, hTo);
    CloseHandle(hFrom);
    if (hTo != INVALID_HANDLE_VALUE)
        CloseHandle(hTo);
    return PlaceTemporary(bCopied, strTemporary, strTo, dwWriteThrough);
}
