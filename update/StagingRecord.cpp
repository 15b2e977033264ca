#include "update/StagingRecord.h"

#include "platform/toolkit/textrules.h"
#include "update/OwnFiles.h"
#include "update/WholeFile.h"

namespace {

// The first line names the form, so that a record of another form reads as
// none; then the URL, the validator, the total (empty when unknown) and the
// good bytes, each ended by CR LF.
const char kRecordForm[] = "resume 1";
const int kRecordLines = 5;
// The longest URL a request can carry, the validator and the numbers.
const UINT kMaxRecordBytes = 1536;
const int kMaxNumberDigits = 10;

// Splits the text into exactly kRecordLines lines ended by CR LF.
bool SplitRecord(const char* pText, int nLength, CString lines[kRecordLines])
{
    int nLine = 0;
    int nStart = 0;
    for (int i = 0; i + 1 < nLength; ++i) {
        if (pText[i] != '\r' || pText[i + 1] != '\n')
            continue;
        if (nLine == kRecordLines)
            return false;
        lines[nLine++] = CString(pText + nStart, i - nStart);
        nStart = i + 2;
        ++i;
    }
    return nLine == kRecordLines && nStart == nLength;
}

bool ParseCount(const CString& strText, DWORD& dwValue)
{
    long long llValue = 0;
    if (!ParseBoundedDecimal(strText, strText.GetLength(), kMaxNumberDigits, 0xFFFFFFFFLL, &llValue))
        return false;
    dwValue = static_cast<DWORD>(llValue);
    return true;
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

CString NumberText(DWORD dwValue)
{
    char szText[16];
    FormatDecimal(dwValue, szText);
    return szText;
}

}  // namespace

CStagingRecord::CStagingRecord(const CString& strStagingPath)
    : m_strStagingPath(strStagingPath), m_strRecordPath(strStagingPath + kResumeRecordSuffix)
{
}

bool CStagingRecord::Load(CResumePoint& point)
{
    CFile file;
    if (!file.Open(m_strRecordPath, CFile::modeRead | CFile::shareDenyNone))
        return false;
    char buffer[kMaxRecordBytes];
    UINT nRead = 0;
    try {
        nRead = file.Read(buffer, sizeof buffer);
        file.Close();
    } catch (CException* pError) {
        pError->Delete();
        file.Abort();
        return false;
    }
    CString lines[kRecordLines];
    CResumePoint loaded;
    DWORD dwStaged = 0;
    if (nRead >= sizeof buffer || !SplitRecord(buffer, static_cast<int>(nRead), lines) || lines[0] != kRecordForm ||
        !ParseCount(lines[4], loaded.m_dwGood) || !StagedLength(m_strStagingPath, dwStaged) ||
        loaded.m_dwGood > dwStaged)
        return true;
    loaded.m_bTotalKnown = !lines[3].IsEmpty();
    if (loaded.m_bTotalKnown && (!ParseCount(lines[3], loaded.m_dwTotal) || loaded.m_dwGood > loaded.m_dwTotal))
        return true;
    loaded.m_strUrl = lines[1];
    loaded.m_strValidator = lines[2];
    point = loaded;
    return true;
}

void CStagingRecord::Keep(const CResumePoint& point)
{
    CString strText = CString(kRecordForm) + "\r\n" + point.m_strUrl + "\r\n" + point.m_strValidator + "\r\n" +
                      (point.m_bTotalKnown ? NumberText(point.m_dwTotal) : CString()) + "\r\n" +
                      NumberText(point.m_dwGood) + "\r\n";
    WriteWholeFile(m_strRecordPath, kStagingSuffix, static_cast<LPCSTR>(strText),
                   static_cast<DWORD>(strText.GetLength()));
}

void CStagingRecord::Forget()
{
    DeleteFileA(m_strRecordPath);
}
