#include "net/DownloadFile.h"
#include "net/ProbeSize.h"
#include "update/Stages.h"

ProgressRangeMessage ProgressRangeFor(DWORD dwTotal)
{
    DWORD dwUpper = dwTotal >> 10;
    if (dwUpper <= 0xFFFF)
        return ProgressRangeMessage{PBM_SETRANGE, 0, static_cast<LPARAM>(MAKELPARAM(0, dwUpper))};
    // 64 MiB and more: the 16-bit form would cut the bound and the bar would
    // stand still or jump to full.
    return ProgressRangeMessage{PBM_SETRANGE32, 0, static_cast<LPARAM>(dwUpper)};
}

bool RunDownloadPass(CUpdateState& state, const CString& strDownloadBase, const CStringArray& arrNames)
{
    // The sizes add up with 32-bit wrap-around; unsigned arithmetic makes
    // that defined.
    DWORD dwTotal = 0;
    for (int i = 0; i < arrNames.GetSize(); i++)
        dwTotal += static_cast<DWORD>(ProbeSize(strDownloadBase + arrNames[i]));

    ProgressRangeMessage range = ProgressRangeFor(dwTotal);
    SendMessageA(state.m_hProgress, range.message, range.wParam, range.lParam);
    state.m_dwStartTick = GetTickCount();

    for (int i = 0; i < arrNames.GetSize(); i++) {
        CString strStagingPath = state.m_strInstallDirectory + arrNames[i] + ".upt";
        if (DownloadFile(strDownloadBase + arrNames[i], &state.m_nDownloaded, strStagingPath, &state) != 0) {
            ShowFailureMessage(state);
            return false;
        }
    }
    return true;
}
