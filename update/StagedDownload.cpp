#include "update/StagedDownload.h"

#include "net/DownloadFile.h"
#include "net/ProbeSize.h"
#include "platform/toolkit/runlog.h"
#include "update/StagingRecord.h"

LONG MeasureStagedFile(const ListedFile& file)
{
    CStagingRecord record(file.strStagingPath);
    CResumePoint point;
    if (record.Load(point) && point.m_strUrl == file.strUrl && point.m_bTotalKnown &&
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
    // A build without a key checks no digest, and leaves the check out.
    if (!IsSignedBuild() || !release.bSigned || !record.m_bResumed)
        return 0;
    // Parts joined by a validator are only as good as the server's word for
    // it; the signed digest is the proof, and a file made whole from one
    // request needs no second try.
    if (VerifyStagedFile(file, release.arrDigests))
        return 0;
    RunLog("the resumed file is fetched whole again");
    DeleteFileA(file.strStagingPath);
    state.m_nDownloaded = nBefore;
    return DownloadFile(file.strUrl, &state.m_nDownloaded, file.strStagingPath, &state, nExpectedSize, dwSizeBound);
}
