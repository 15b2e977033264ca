#include "platform/posix/seams.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <signal.h>
#include <strings.h>
#include <time.h>

namespace {

std::atomic<DWORD (*)(void)> g_tickCountHook{nullptr};
std::atomic<bool> g_bFailNextThreadCreation{false};
std::atomic<bool> g_bUrlCanonicalizerCountsCharacters{false};

struct FileFault {
    // Calls still to go before the failing one; 0 when no fault is armed.
    std::atomic<unsigned> nCountdown{0};
    std::atomic<DWORD> dwError{0};
    std::atomic<bool> bPersist{false};
    std::atomic<bool> bTriggered{false};
};

FileFault g_faults[TOLVANE_FAULT_OPERATION_COUNT];

// Read once before main, while the process has a single thread, and removed
// from the environment before any child could inherit it; 0 when unset.
unsigned long TakeNumber(const char* pszName)
{
    const char* value = getenv(pszName);
    unsigned long nValue = value != nullptr ? strtoul(value, nullptr, 10) : 0;
    unsetenv(pszName);
    return nValue;
}

const unsigned long g_nKillAtFileOperation = TakeNumber("TOLVANE_TEST_KILL_AT_FILE_OP");
const unsigned long g_nThrowAtFileOperation = TakeNumber("TOLVANE_TEST_THROW_AT_FILE_OP");
const unsigned long g_nMoveDelayMs = TakeNumber("TOLVANE_TEST_SLOW_MOVE_MS");
std::atomic<DWORD> g_dwLongSleepMs{static_cast<DWORD>(TakeNumber("TOLVANE_TEST_LONG_SLEEP_MS"))};
const bool g_bNoHardLinks = TakeNumber("TOLVANE_TEST_NO_HARD_LINKS") != 0;
std::atomic<unsigned long> g_nFileSystemChanges{0};

}  // namespace

void TolvaneSetTickCountHook(DWORD (*hook)(void))
{
    g_tickCountHook.store(hook);
}

void TolvaneFailNextThreadCreation(void)
{
    g_bFailNextThreadCreation.store(true);
}

void TolvaneSetUrlCanonicalizerCountsCharacters(bool bCounts)
{
    g_bUrlCanonicalizerCountsCharacters.store(bCounts);
}

bool TolvaneUrlCanonicalizerCountsCharacters(void)
{
    return g_bUrlCanonicalizerCountsCharacters.load();
}

bool TolvaneTakeThreadCreationFault(void)
{
    return g_bFailNextThreadCreation.exchange(false);
}

DWORD (*TolvaneTickCountHook(void))(void)
{
    return g_tickCountHook.load();
}

void TolvaneSetFileFault(TolvaneFileOperation operation, unsigned nth, DWORD dwError, bool bPersist)
{
    FileFault& fault = g_faults[operation];
    fault.nCountdown.store(0);
    fault.bTriggered.store(false);
    fault.dwError.store(dwError);
    fault.bPersist.store(bPersist);
    fault.nCountdown.store(nth);
}

DWORD TolvaneInjectedFault(TolvaneFileOperation operation)
{
    if (operation == TOLVANE_FAULT_DELETE_FILE || operation == TOLVANE_FAULT_MOVE_FILE ||
        operation == TOLVANE_FAULT_CREATE_DIRECTORY || operation == TOLVANE_FAULT_CREATE_HARD_LINK)
        TolvaneCountFileSystemChange();
    if (operation == TOLVANE_FAULT_CREATE_HARD_LINK && g_bNoHardLinks)
        return ERROR_INVALID_FUNCTION;
    FileFault& fault = g_faults[operation];
    if (fault.bTriggered.load())
        return fault.bPersist.load() ? fault.dwError.load() : 0;
    unsigned remaining = fault.nCountdown.load();
    while (remaining != 0) {
        if (fault.nCountdown.compare_exchange_weak(remaining, remaining - 1)) {
            if (remaining != 1)
                return 0;
            fault.bTriggered.store(true);
            return fault.dwError.load();
        }
    }
    return 0;
}

void TolvaneCountFileSystemChange(void)
{
    if (g_nKillAtFileOperation == 0 && g_nThrowAtFileOperation == 0)
        return;
    unsigned long nth = ++g_nFileSystemChanges;
    if (nth == g_nKillAtFileOperation)
        raise(SIGKILL);
    if (nth == g_nThrowAtFileOperation)
        throw std::bad_alloc();
}

bool TolvaneIsRunRecord(LPCSTR pszPath)
{
    static const char kName[] = "Update.log";
    size_t nLength = strlen(pszPath);
    size_t nName = sizeof kName - 1;
    if (nLength < nName || strcasecmp(pszPath + nLength - nName, kName) != 0)
        return false;
    return nLength == nName || pszPath[nLength - nName - 1] == '\\' || pszPath[nLength - nName - 1] == '/';
}

void TolvaneDelayMove(void)
{
    if (g_nMoveDelayMs == 0)
        return;
    struct timespec delay = {static_cast<time_t>(g_nMoveDelayMs / 1000), static_cast<long>(g_nMoveDelayMs % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0) {
    }
}

void TolvaneSetLongSleepMs(DWORD dwMs)
{
    g_dwLongSleepMs.store(dwMs);
}

DWORD TolvaneSleepDuration(DWORD dwMilliseconds)
{
    DWORD dwLong = g_dwLongSleepMs.load();
    return dwLong != 0 && dwMilliseconds >= 1000 && dwMilliseconds != INFINITE ? dwLong : dwMilliseconds;
}
