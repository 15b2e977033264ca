#include "update/FilesInFlight.h"

namespace {

// What the threads of one pass share; it lives on the caller's stack until
// every thread has ended.
struct CFlight {
    FileWork pfnWork;
    void* pContext;
    CTransferProgress* pProgress;
    LONG nCount;
    LONG volatile nNext = 0;
    LONG volatile nFailed = 0;
    LONG volatile nThrown = 0;
};

DWORD WINAPI Fly(LPVOID pParam)
{
    CFlight& flight = *static_cast<CFlight*>(pParam);
    for (;;) {
        if (flight.pProgress->Stopped())
            return 0;
        LONG nIndex = InterlockedIncrement(&flight.nNext) - 1;
        if (nIndex >= flight.nCount)
            return 0;
        bool bDone = false;
        // An exception must not end a thread of its own: that would end the
        // process. What it was matters not: the run fails as after any
        // unexpected error, and the toolkit's running out of memory is one
        // static object, never to be deleted.
        try {
            bDone = flight.pfnWork(flight.pContext, static_cast<size_t>(nIndex));
        } catch (...) {
            InterlockedExchange(&flight.nThrown, 1);
        }
        if (!bDone) {
            InterlockedExchange(&flight.nFailed, 1);
            flight.pProgress->Stop();
            return 0;
        }
    }
}

}  // namespace

bool RunFilesInFlight(size_t nCount, FileWork pfnWork, void* pContext, CTransferProgress& progress)
{
    CFlight flight;
    flight.pfnWork = pfnWork;
    flight.pContext = pContext;
    flight.pProgress = &progress;
    flight.nCount = static_cast<LONG>(nCount);

    HANDLE threads[kFilesInFlight - 1];
    int nThreads = 0;
    while (nThreads < kFilesInFlight - 1 && static_cast<size_t>(nThreads) + 1 < nCount) {
        HANDLE hThread = CreateThread(NULL, 0, Fly, &flight, 0, NULL);
        if (hThread == NULL)
            break;
        threads[nThreads++] = hThread;
    }
    Fly(&flight);
    for (int i = 0; i < nThreads; i++) {
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
    }
    if (flight.nThrown != 0)
        AfxThrowMemoryException();
    return flight.nFailed == 0;
}
