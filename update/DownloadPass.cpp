#include "update/DownloadPass.h"

#include "platform/toolkit/runlog.h"
#include "update/RunMessages.h"
#include "update/StagedDownload.h"
#include "update/ValueArray.h"

ProgressRangeMessage ProgressRangeFor(DWORD dwTotal)
{
    DWORD dwUpper = dwTotal >> 10;
    if (dwUpper <= 0xFFFF)
        return ProgressRangeMessage{PBM_SETRANGE, 0, static_cast<LPARAM>(MAKELPARAM(0, dwUpper))};
    // 64 MiB and more: the 16-bit form would cut the bound and the bar would
    // stand still or jump to full.
    return ProgressRangeMessage{PBM_SETRANGE32, 0, static_cast<LPARAM>(dwUpper)};
}

DWORD DownloadSizeBound(LONG nProbed, const CString& strStagingPath)
{
    DWORD dwBound = kMaxDownloadBytes;
    if (nProbed > 0 && static_cast<DWORD>(nProbed) < dwBound)
        dwBound = static_cast<DWORD>(nProbed);
    // The room is that of the staging file's folder; a disk that cannot be
    // asked leaves the fixed bound.
    int nSlash = strStagingPath.ReverseFind('\\');
    ULARGE_INTEGER room;
    if (nSlash > 0 && GetDiskFreeSpaceExA(strStagingPath.Left(nSlash + 1), &room, NULL, NULL)) {
        ULONGLONG nUsable = room.QuadPart > kDiskMargin ? room.QuadPart - kDiskMargin : 0;
        if (nUsable < dwBound)
            dwBound = static_cast<DWORD>(nUsable);
    }
    return dwBound;
}

bool RunDownloadPass(CRunState& state, const ListedFiles& files, const SignedRelease& release)
{
    // The sizes add up with 32-bit wrap-around; unsigned arithmetic makes
    // that defined.
    DWORD dwTotal = 0;
    CValueArray<LONG> probed;
    for (const ListedFile& file : files) {
        LONG nSize = MeasureStagedFile(file);
        probed.push_back(nSize);
        dwTotal += static_cast<DWORD>(nSize);
    }

    ProgressRangeMessage range = ProgressRangeFor(dwTotal);
    SendMessageA(state.m_hProgress, range.message, range.wParam, range.lParam);
    state.m_dwStartTick = GetTickCount();

    size_t nFile = 0;
    for (const ListedFile& file : files) {
        DWORD dwBound = DownloadSizeBound(probed[nFile++], file.strStagingPath);
        if (DownloadStagedFile(state, file, release, dwBound) != 0) {
            RunLog("result: failed, a file could not be downloaded");
            ShowFailureMessage(state);
            return false;
        }
    }
    return true;
}
