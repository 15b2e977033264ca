#include "update/StagedDownload.h"

#include "net/DownloadFile.h"
#include "net/ProbeSize.h"
#include "platform/toolkit/runlog.h"
#include "update/StagingRecord.h"

#include <cstring>

LONG MeasureStagedFile(const ListedFile& file)
{
    CStagingRecord record(file.strStagingPath);
    CResumePoint point;
    if (record.Load(point) && strcmp(point.m_szUrl, file.strUrl) == 0 && point.m_bTotalKnown &&
        point.m_dwTotal <= 0x7FFFFFFFUL)
        return static_cast<LONG>(point.m_dwTotal);
    return ProbeSize(file.strUrl);
}

int DownloadStagedFile(CRunState& state, const ListedFile& file, const SignedRelease& release, DWORD dwSizeBound)
{
    LONG nExpectedSize = release.ExpectedSize(file.nPosition);
    CStagingRecord record(file.strStagingPath);
    LONG nBefore = state.m_nDownloaded;
    if (DownloadFile(file.strUrl, &state.m_nDownloaded, file.strStagingPath, &state, nExpectedSize, dwSizeBound,
                     &record) != 0)
        return -1;
    // Parts joined by a validator are only as good as the server's word for
    // it; the signed digest is the proof, and a file made whole from one
    // request needs no second try.
    if (!record.m_bResumed || CheckJoinedFile(file, release))
        return 0;
    RunLog("the resumed file is fetched whole again");
    DeleteFileA(file.strStagingPath);
    state.m_nDownloaded = nBefore;
    return DownloadFile(file.strUrl, &state.m_nDownloaded, file.strStagingPath, &state, nExpectedSize, dwSizeBound);
}
