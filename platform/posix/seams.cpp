#include "platform/posix/seams.h"

#include <atomic>

namespace {

std::atomic<DWORD (*)(void)> g_tickCountHook{nullptr};

struct FileFault {
    // Calls still to go before the failing one; 0 when no fault is armed.
    std::atomic<unsigned> nCountdown{0};
    std::atomic<DWORD> dwError{0};
    std::atomic<bool> bPersist{false};
    std::atomic<bool> bTriggered{false};
};

FileFault g_faults[TOLVANE_FAULT_OPERATION_COUNT];

}  // namespace

void TolvaneSetTickCountHook(DWORD (*hook)(void))
{
    g_tickCountHook.store(hook);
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
