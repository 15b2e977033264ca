#include "update/ReleaseRecord.h"

#include "update/OwnFiles.h"

namespace {

// "999999999\r\n" and room to see that a longer file is no record.
const DWORD kMaxRecordBytes = 16;
const DWORD kMaxNumberDigits = 9;

// Reads at most nCapacity bytes of the file; false when it cannot be opened
// or read.
bool ReadSmallFile(const CString& strPath, char* pBuffer, DWORD nCapacity, DWORD* pnSize, bool* pbMissing)
{
    *pbMissing = false;
    HANDLE hFile = CreateFileA(strPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        DWORD dwError = GetLastError();
        *pbMissing = dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
        return false;
    }
    *pnSize = 0;
    BOOL bRead = ReadFile(hFile, pBuffer, nCapacity, pnSize, NULL);
    CloseHandle(hFile);
    return bRead != FALSE;
}

}  // namespace

ReleaseRecord ReadReleaseRecord(const CString& strDirectory)
{
    ReleaseRecord record;
    char buffer[kMaxRecordBytes];
    DWORD nSize = 0;
    bool bMissing = false;
    if (!ReadSmallFile(strDirectory + kReleaseRecordName, buffer, sizeof buffer, &nSize, &bMissing)) {
        record.state = bMissing ? ReleaseRecord::kNone : ReleaseRecord::kDamaged;
        return record;
    }
    record.state = ReleaseRecord::kDamaged;
    DWORD nDigits = 0;
    DWORD dwNumber = 0;
    while (nDigits < nSize && nDigits < kMaxNumberDigits + 1 && buffer[nDigits] >= '0' && buffer[nDigits] <= '9') {
        dwNumber = dwNumber * 10 + static_cast<DWORD>(buffer[nDigits] - '0');
        nDigits++;
    }
    if (nDigits == 0 || nDigits > kMaxNumberDigits || nSize != nDigits + 2 || buffer[nDigits] != '\r' ||
        buffer[nDigits + 1] != '\n')
        return record;
    record.state = ReleaseRecord::kNumber;
    record.dwNumber = dwNumber;
    return record;
}

bool WriteReleaseRecord(const CString& strDirectory, DWORD dwNumber)
{
    // The digits are formed from the end.
    char szText[kMaxRecordBytes];
    char* pEnd = szText + sizeof szText;
    char* pText = pEnd;
    *--pText = '\n';
    *--pText = '\r';
    do {
        *--pText = static_cast<char>('0' + dwNumber % 10);
        dwNumber /= 10;
    } while (dwNumber != 0);
    int nLength = static_cast<int>(pEnd - pText);
    CString strRecord = strDirectory + kReleaseRecordName;
    CString strStaging = strRecord + kStagingSuffix;
    HANDLE hFile = CreateFileA(strStaging, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD nWritten = 0;
    bool bWritten = WriteFile(hFile, pText, static_cast<DWORD>(nLength), &nWritten, NULL) &&
                    nWritten == static_cast<DWORD>(nLength) && FlushFileBuffers(hFile);
    CloseHandle(hFile);
    if (!bWritten ||
        !MoveFileExA(strStaging, strRecord, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(strStaging);
        return false;
    }
    return true;
}
