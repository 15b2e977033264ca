#include "update/FilesInFlight.h"

#include <exception>

namespace {

// What the threads of one pass share; it lives on the caller's stack until
// every thread has ended.
struct CFlight {
    CFileTask* pTask;
    CTransferProgress* pProgress;
    LONG nCount;
    LONG volatile nNext = 0;
    LONG volatile nFailed = 0;
    LONG volatile nThrown = 0;
    // The toolkit's exception that left a task, if one did, written by the
    // one thread that set nThrown; any other kind is raised again as running
    // out of memory, the one the C++ library throws here.
    CException* pThrown = nullptr;
};

void Fly(CFlight& flight)
{
    for (;;) {
        if (flight.pProgress->Stopped())
            return;
        LONG nIndex = InterlockedIncrement(&flight.nNext) - 1;
        if (nIndex >= flight.nCount)
            return;
        bool bDone = false;
        try {
            bDone = flight.pTask->Run(static_cast<size_t>(nIndex));
        } catch (CException* pError) {
            if (InterlockedExchange(&flight.nThrown, 1) == 0)
                flight.pThrown = pError;
            else
                pError->Delete();
        } catch (const std::exception&) {
            InterlockedExchange(&flight.nThrown, 1);
        }
        if (!bDone) {
            InterlockedExchange(&flight.nFailed, 1);
            flight.pProgress->Stop();
            return;
        }
    }
}

DWORD WINAPI FlyThread(LPVOID pParam)
{
    Fly(*static_cast<CFlight*>(pParam));
    return 0;
}

}  // namespace

bool RunFilesInFlight(size_t nCount, CFileTask& task, CTransferProgress& progress)
{
    CFlight flight;
    flight.pTask = &task;
    flight.pProgress = &progress;
    flight.nCount = static_cast<LONG>(nCount);

    HANDLE threads[kFilesInFlight - 1];
    int nThreads = 0;
    while (nThreads < kFilesInFlight - 1 && static_cast<size_t>(nThreads) + 1 < nCount) {
        HANDLE hThread = CreateThread(NULL, 0, FlyThread, &flight, 0, NULL);
        if (hThread == NULL)
            break;
        threads[nThreads++] = hThread;
    }
    Fly(flight);
    for (int i = 0; i < nThreads; i++) {
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
    }
    if (flight.pThrown != nullptr)
        throw flight.pThrown;
    if (flight.nThrown != 0)
        AfxThrowMemoryException();
    return flight.nFailed == 0;
}
