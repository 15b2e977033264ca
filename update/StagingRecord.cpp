#include "update/StagingRecord.h"

#include "update/OwnFiles.h"
#include "update/WholeFile.h"

#include <cstring>

namespace {

// The record is the point's own bytes behind a form tag: it is read back
// only by the same build of the updater on the same machine, and written
// whole or not at all, so a record of another form, size or content reads
// as none.
const char kRecordForm[8] = "upr 1";

struct RecordImage {
    char szForm[sizeof kRecordForm];
    CResumePoint point;
};

bool IsTerminated(const char* pText, size_t nSize)
{
    return memchr(pText, '\0', nSize) != nullptr;
}

}  // namespace

bool FileLength(const CString& strPath, DWORD& dwLength)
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

CStagingRecord::CStagingRecord(const CString& strStagingPath)
    : m_strStagingPath(strStagingPath), m_strRecordPath(strStagingPath + kResumeRecordSuffix)
{
}

bool CStagingRecord::Load(CResumePoint& point)
{
    HANDLE hFile =
        CreateFileA(m_strRecordPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    // One byte more than a record, to tell a longer file from one.
    char buffer[sizeof(RecordImage) + 1];
    DWORD dwRead = 0;
    BOOL bRead = ReadFile(hFile, buffer, sizeof buffer, &dwRead, NULL);
    CloseHandle(hFile);
    RecordImage image;
    memcpy(&image, buffer, sizeof image);
    const CResumePoint& kept = image.point;
    DWORD dwStaged = 0;
    if (bRead && dwRead == sizeof image && memcmp(image.szForm, kRecordForm, sizeof kRecordForm) == 0 &&
        IsTerminated(kept.m_szUrl, sizeof kept.m_szUrl) &&
        IsTerminated(kept.m_szValidator, sizeof kept.m_szValidator) &&
        (!kept.m_bTotalKnown || kept.m_dwGood <= kept.m_dwTotal) && FileLength(m_strStagingPath, dwStaged) &&
        kept.m_dwGood <= dwStaged)
        point = kept;
    return true;
}

void CStagingRecord::Keep(const CResumePoint& point)
{
    RecordImage image;
    memcpy(image.szForm, kRecordForm, sizeof kRecordForm);
    image.point = point;
    WriteWholeFile(m_strRecordPath, kStagingSuffix, &image, sizeof image);
}

void CStagingRecord::Forget()
{
    DeleteFileA(m_strRecordPath);
}
