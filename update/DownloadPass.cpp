#include "net/DownloadFile.h"
#include "net/ProbeSize.h"
#include "update/Stages.h"

WORD ProgressUpperBound(DWORD dwTotal)
{
    return static_cast<WORD>((dwTotal >> 10) & 0xFFFF);
}

bool RunDownloadPass(CUpdateState& state, const CString& strDownloadBase, const CStringArray& arrNames)
{
    // The sizes add up with 32-bit wrap-around; unsigned arithmetic makes
    // that defined.
    DWORD dwTotal = 0;
    for (int i = 0; i < arrNames.GetSize(); i++)
        dwTotal += static_cast<DWORD>(ProbeSize(strDownloadBase + arrNames[i]));

    SendMessageA(state.m_hProgress, PBM_SETRANGE, 0, MAKELPARAM(0, ProgressUpperBound(dwTotal)));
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
