#include "update/StagedDownload.h"

#include "net/DownloadFile.h"
#include "net/ProbeSize.h"
#include "platform/toolkit/runlog.h"
#include "update/StagingRecord.h"

#include <cstring>

LONG MeasureStagedFile(const ListedFile& file, CKeptBody* pKept)
{
    CStagingRecord record(file.strStagingPath);
    CResumePoint point;
    if (record.Load(point) && strcmp(point.m_szUrl, file.strUrl) == 0 && point.m_bTotalKnown &&
        point.m_dwTotal <= 0x7FFFFFFFUL)
        return static_cast<LONG>(point.m_dwTotal);
    return ProbeSize(file.strUrl, pKept);
}

int DownloadStagedFile(CRunState& state, const ListedFile& file, const SignedRelease& release, DWORD dwSizeBound)
{
    LONG nExpectedSize = release.ExpectedSize(file.nPosition);
    CStagingRecord record(file.strStagingPath);
    if (DownloadFile(file.strUrl, &state.m_nDownloaded, file.strStagingPath, &state, nExpectedSize, dwSizeBound,
                     &record) != 0)
        return -1;
    // Parts joined by a validator are only as good as the server's word for
    // it; the signed digest is the proof, and a file made whole from one
    // request needs no second try.
    if (!record.m_bResumed || CheckJoinedFile(file, release))
        return 0;
    RunLog("the resumed file is fetched whole again");
    // The run's counter holds the file's bytes once, as many as the file has
    // (other files in flight count into it meanwhile).
    HANDLE hStaged = CreateFileA(file.strStagingPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hStaged != INVALID_HANDLE_VALUE) {
        InterlockedExchangeAdd(&state.m_nDownloaded, -static_cast<LONG>(GetFileSize(hStaged, NULL)));
        CloseHandle(hStaged);
    }
    DeleteFileA(file.strStagingPath);
    return DownloadFile(file.strUrl, &state.m_nDownloaded, file.strStagingPath, &state, nExpectedSize, dwSizeBound);
}
