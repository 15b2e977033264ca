// What a file download shares with the run it belongs to: the byte counter
// of the whole run, the moment the first download started, the progress bar
// it moves and the run's word to stop. The worker writes the tick and the bar
// before the downloads start; the downloads, on the worker's threads, add to
// the counter with interlocked operations and only read the rest. The bar is
// reached through its window handle, whose messages simply fail once the
// window is gone.
#pragma once

#include "platform/toolkit/toolkit.h"

struct CTransferProgress {
    LONG m_nDownloaded = 0;  // bytes of the whole run
    DWORD m_dwStartTick = 0;  // tick of the first download
    HWND m_hProgress = nullptr;  // the progress bar's window

    // Once one file of a pass has failed, the others in flight end at their
    // next block: nothing of the pass will be installed.
    void Stop() { InterlockedExchange(&m_nStopped, 1); }
    bool Stopped() const { return InterlockedCompareExchange(&m_nStopped, 0, 0) != 0; }

private:
    mutable LONG volatile m_nStopped = 0;
};
