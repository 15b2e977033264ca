#include "net/DownloadFile.h"
#include "net/ProbeSize.h"
#include "update/InstallDirectory.h"
#include "update/Stages.h"

WORD ProgressUpperBound(DWORD dwTotal)
{
    return static_cast<WORD>((dwTotal >> 10) & 0xFFFF);
}

bool RunDownloadPass(CUpdateState& state, const CString& strDownloadBase, const CStringArray& arrNames,
                     const SignedRelease& release)
{
    // The sizes add up with 32-bit wrap-around; unsigned arithmetic makes
    // that defined.
    DWORD dwTotal = 0;
    for (int i = 0; i < arrNames.GetSize(); i++)
        dwTotal += static_cast<DWORD>(ProbeSize(strDownloadBase + arrNames[i]));

    CString strDirectory = GetInstallDirectory();

    SendMessageA(state.m_hProgress, PBM_SETRANGE, 0, MAKELPARAM(0, ProgressUpperBound(dwTotal)));
    state.m_dwStartTick = GetTickCount();

    for (int i = 0; i < arrNames.GetSize(); i++) {
        CString strStagingPath = strDirectory + arrNames[i] + ".upt";
        if (DownloadFile(strDownloadBase + arrNames[i], &state.m_nDownloaded, strStagingPath, &state,
                         release.ExpectedSize(i)) != 0) {
            ShowFailureMessage(state);
            return false;
        }
    }
    return true;
}
