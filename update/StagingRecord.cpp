#include "update/StagingRecord.h"

#include "platform/toolkit/textrules.h"
#include "update/OwnFiles.h"
#include "update/WholeFile.h"

#include <cstring>

namespace {

// The first line names the form, so that a record of another form reads as
// none; then the URL, the validator, the total (empty when unknown) and the
// good bytes, each ended by CR LF.
const char kRecordForm[] = "resume 1";
const int kRecordLines = 5;
// The longest URL a request can carry, the validator and the numbers.
const DWORD kMaxRecordBytes = 1536;
const int kMaxNumberDigits = 10;

// Ends each of the kRecordLines lines of the text at its CR LF, in place,
// and points at their starts; false unless the text is exactly that many
// lines.
bool SplitRecord(char* pText, DWORD dwLength, char* lines[kRecordLines])
{
    int nLine = 0;
    char* pStart = pText;
    for (DWORD i = 0; i + 1 < dwLength; ++i) {
        if (pText[i] != '\r' || pText[i + 1] != '\n')
            continue;
        if (nLine == kRecordLines)
            return false;
        pText[i] = '\0';
        lines[nLine++] = pStart;
        pStart = pText + i + 2;
        ++i;
    }
    return nLine == kRecordLines && pStart == pText + dwLength;
}

bool ParseCount(const char* pszText, DWORD& dwValue)
{
    long long llValue = 0;
    if (!ParseBoundedDecimal(pszText, static_cast<int>(strlen(pszText)), kMaxNumberDigits, 0xFFFFFFFFLL, &llValue))
        return false;
    dwValue = static_cast<DWORD>(llValue);
    return true;
}

// Reads the whole file of at most dwCapacity - 1 bytes; false when it cannot
// be read or is longer.
bool ReadRecordFile(const CString& strPath, char* pBuffer, DWORD dwCapacity, DWORD& dwRead, bool& bThere)
{
    HANDLE hFile = CreateFileA(strPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    bThere = hFile != INVALID_HANDLE_VALUE;
    if (!bThere)
        return false;
    dwRead = 0;
    BOOL bRead = ReadFile(hFile, pBuffer, dwCapacity, &dwRead, NULL);
    CloseHandle(hFile);
    return bRead != FALSE && dwRead < dwCapacity;
}

// The staging file's length; false when it cannot be opened.
bool StagedLength(const CString& strPath, DWORD& dwLength)
{
    HANDLE hFile = CreateFileA(strPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwHigh = 0;
    dwLength = GetFileSize(hFile, &dwHigh);
    CloseHandle(hFile);
    return dwLength != INVALID_FILE_SIZE && dwHigh == 0;
}

// Appends the text and CR LF; false when they would not fit.
bool AppendLine(char* pBuffer, DWORD& dwUsed, const char* pszText)
{
    size_t nLength = strlen(pszText);
    if (nLength + 2 > kMaxRecordBytes - dwUsed)
        return false;
    memcpy(pBuffer + dwUsed, pszText, nLength);
    memcpy(pBuffer + dwUsed + nLength, "\r\n", 2);
    dwUsed += static_cast<DWORD>(nLength + 2);
    return true;
}

}  // namespace

CStagingRecord::CStagingRecord(const CString& strStagingPath)
    : m_strStagingPath(strStagingPath), m_strRecordPath(strStagingPath + kResumeRecordSuffix)
{
}

bool CStagingRecord::Load(CResumePoint& point)
{
    char buffer[kMaxRecordBytes];
    DWORD dwRead = 0;
    bool bThere = false;
    char* lines[kRecordLines];
    DWORD dwGood = 0;
    DWORD dwTotal = 0;
    DWORD dwStaged = 0;
    if (!ReadRecordFile(m_strRecordPath, buffer, sizeof buffer, dwRead, bThere) ||
        !SplitRecord(buffer, dwRead, lines) || strcmp(lines[0], kRecordForm) != 0 || !ParseCount(lines[4], dwGood) ||
        !StagedLength(m_strStagingPath, dwStaged) || dwGood > dwStaged)
        return bThere;
    bool bTotalKnown = lines[3][0] != '\0';
    if (bTotalKnown && (!ParseCount(lines[3], dwTotal) || dwGood > dwTotal))
        return true;
    point.m_strUrl = lines[1];
    point.m_strValidator = lines[2];
    point.m_dwTotal = dwTotal;
    point.m_bTotalKnown = bTotalKnown;
    point.m_dwGood = dwGood;
    return true;
}

void CStagingRecord::Keep(const CResumePoint& point)
{
    char buffer[kMaxRecordBytes];
    char szTotal[16] = "";
    char szGood[16];
    if (point.m_bTotalKnown)
        FormatDecimal(point.m_dwTotal, szTotal);
    FormatDecimal(point.m_dwGood, szGood);
    DWORD dwUsed = 0;
    if (AppendLine(buffer, dwUsed, kRecordForm) && AppendLine(buffer, dwUsed, point.m_strUrl) &&
        AppendLine(buffer, dwUsed, point.m_strValidator) && AppendLine(buffer, dwUsed, szTotal) &&
        AppendLine(buffer, dwUsed, szGood))
        WriteWholeFile(m_strRecordPath, kStagingSuffix, buffer, dwUsed);
}

void CStagingRecord::Forget()
{
    DeleteFileA(m_strRecordPath);
}
