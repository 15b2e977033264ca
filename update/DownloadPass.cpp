#include "net/DownloadFile.h"
#include "net/ProbeSize.h"
#include "update/Stages.h"

WORD ProgressUpperBound(DWORD dwTotal)
{
    return static_cast<WORD>((dwTotal >> 10) & 0xFFFF);
}

bool RunDownloadPass(CUpdateState& state, const ListedFiles& files)
{
    // The sizes add up with 32-bit wrap-around; unsigned arithmetic makes
    // that defined.
    DWORD dwTotal = 0;
    for (const ListedFile& file : files)
        dwTotal += static_cast<DWORD>(ProbeSize(file.strUrl));

    SendMessageA(state.m_hProgress, PBM_SETRANGE, 0, MAKELPARAM(0, ProgressUpperBound(dwTotal)));
    state.m_dwStartTick = GetTickCount();

    for (const ListedFile& file : files) {
        if (DownloadFile(file.strUrl, &state.m_nDownloaded, file.strStagingPath, &state) != 0) {
            ShowFailureMessage(state);
            return false;
        }
    }
    return true;
}
