// What a file download shares with the run it belongs to: the byte counter
// of the whole run, the moment the first download started, and the progress
// bar it moves. The worker writes them before the downloads; the downloads,
// on the same thread, add to the counter and only read the rest. The bar is
// reached through its window handle, whose messages simply fail once the
// window is gone.
#pragma once

#include "platform/toolkit/toolkit.h"

struct CTransferProgress {
    LONG m_nDownloaded = 0;  // bytes of the whole run
    DWORD m_dwStartTick = 0;  // tick of the first download
    HWND m_hProgress = nullptr;  // the progress bar's window
};
