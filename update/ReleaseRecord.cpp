#include "update/ReleaseRecord.h"

#include "platform/toolkit/textrules.h"
#include "update/OwnFiles.h"
#include "update/WholeFile.h"

namespace {

// "999999999\r\n" and room to see that a longer file is no record.
const DWORD kMaxRecordBytes = 16;
const int kMaxNumberDigits = 9;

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
    long long llNumber = 0;
    if (nSize < 2 || buffer[nSize - 2] != '\r' || buffer[nSize - 1] != '\n' ||
        !ParseBoundedDecimal(buffer, static_cast<int>(nSize) - 2, kMaxNumberDigits, 999999999, &llNumber))
        return record;
    record.state = ReleaseRecord::kNumber;
    record.dwNumber = static_cast<DWORD>(llNumber);
    return record;
}

bool WriteReleaseRecord(const CString& strDirectory, DWORD dwNumber)
{
    char szText[kMaxRecordBytes];
    int nLength = FormatDecimal(dwNumber, szText);
    szText[nLength++] = '\r';
    szText[nLength++] = '\n';
    return WriteWholeFile(strDirectory + kReleaseRecordName, kStagingSuffix, szText, static_cast<DWORD>(nLength));
}
