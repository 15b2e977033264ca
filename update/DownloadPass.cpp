#include "update/DownloadPass.h"

#include "net/DownloadFile.h"
#include "net/ProbeSize.h"
#include "platform/toolkit/runlog.h"
#include "update/RunMessages.h"

ProgressRangeMessage ProgressRangeFor(DWORD dwTotal)
{
    DWORD dwUpper = dwTotal >> 10;
    if (dwUpper <= 0xFFFF)
        return ProgressRangeMessage{PBM_SETRANGE, 0, static_cast<LPARAM>(MAKELPARAM(0, dwUpper))};
    // 64 MiB and more: the 16-bit form would cut the bound and the bar would
    // stand still or jump to full.
    return ProgressRangeMessage{PBM_SETRANGE32, 0, static_cast<LPARAM>(dwUpper)};
}

bool RunDownloadPass(CRunState& state, const ListedFiles& files, const SignedRelease& release)
{
    // The sizes add up with 32-bit wrap-around; unsigned arithmetic makes
    // that defined.
    DWORD dwTotal = 0;
    for (const ListedFile& file : files)
        dwTotal += static_cast<DWORD>(ProbeSize(file.strUrl));

    ProgressRangeMessage range = ProgressRangeFor(dwTotal);
    SendMessageA(state.m_hProgress, range.message, range.wParam, range.lParam);
    state.m_dwStartTick = GetTickCount();

    for (const ListedFile& file : files) {
        if (DownloadFile(file.strUrl, &state.m_nDownloaded, file.strStagingPath, &state,
                         release.ExpectedSize(file.nPosition)) != 0) {
            RunLog("result: failed, a file could not be downloaded");
            ShowFailureMessage(state);
            return false;
        }
    }
    return true;
}
