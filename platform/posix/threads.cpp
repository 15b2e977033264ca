#include "platform/posix/seams.h"
#include "platform/system.h"

#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/process.h"
#include "platform/posix/window.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;

// What a thread leaves behind for its handles: the thread itself keeps it
// alive until it has stored its result.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable finished;
    bool bDone = false;
    DWORD dwExitCode = STILL_ACTIVE;
};

using Clock = std::chrono::steady_clock;

class ThreadObject : public KernelObject {
public:
    explicit ThreadObject(std::shared_ptr<ThreadState> state) : m_state(std::move(state)) {}

    DWORD Wait(DWORD dwMilliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        if (dwMilliseconds == INFINITE) {
            m_state->finished.wait(lock, [this] { return m_state->bDone; });
            return WAIT_OBJECT_0;
        }
        bool done = m_state->finished.wait_for(lock, std::chrono::milliseconds(dwMilliseconds),
                                               [this] { return m_state->bDone; });
        return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    DWORD ExitCode()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->dwExitCode;
    }

private:
    std::shared_ptr<ThreadState> m_state;
};

// A process of any parent. Its end is seen through a pidfd where the kernel
// has them; elsewhere by looking every few milliseconds, with an ended but
// unreaped process counting as ended.
class ProcessObject : public KernelObject {
public:
    ProcessObject(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) {}
    ~ProcessObject() override
    {
        if (m_pidfd >= 0)
            close(m_pidfd);
    }

    DWORD Wait(DWORD dwMilliseconds) override
    {
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(dwMilliseconds);
        for (;;) {
            int slice = 10;
            if (dwMilliseconds != INFINITE) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                slice = left < 0 ? 0 : left < 10 ? (int)left : 10;
            }
            if (m_pidfd >= 0) {
                struct pollfd ready = {m_pidfd, POLLIN, 0};
                int result = poll(&ready, 1, slice);
                if (result > 0)
                    return WAIT_OBJECT_0;
                if (result < 0 && errno != EINTR) {
                    TolvaneFailWithErrno();
                    return WAIT_FAILED;
                }
            } else {
                if (TolvaneProcessHasEnded(m_pid))
                    return WAIT_OBJECT_0;
                if (slice > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(slice));
            }
            if (dwMilliseconds != INFINITE && Clock::now() >= deadline)
                return (m_pidfd < 0 && TolvaneProcessHasEnded(m_pid)) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        }
    }

private:
    pid_t m_pid;
    int m_pidfd;
};

std::mutex g_exitMutex;
void (*g_exitFunctions[16])(void);
int g_exitFunctionCount = 0;
std::atomic<bool> g_exiting{false};
thread_local bool t_exiting = false;

}  // namespace

static bool IsZombie(pid_t pid)
{
    std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
    FILE* stat = fopen(statPath.c_str(), "re");
    if (stat == nullptr)
        return true;
    char line[512];
    size_t length = fread(line, 1, sizeof(line) - 1, stat);
    fclose(stat);
    line[length] = '\0';
    std::string text(line);
    size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
           text[close + 2] == 'X';
}

bool TolvaneProcessHasEnded(pid_t pid)
{
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    return IsZombie(pid);
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                           LPDWORD lpThreadId)
{
    (void)lpThreadAttributes;
    (void)dwStackSize;
    (void)dwCreationFlags;
    if (lpStartAddress == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (TolvaneTakeThreadCreationFault()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto state = std::make_shared<ThreadState>();
    DWORD id = g_nextThreadId.fetch_add(1);
    try {
        std::thread([state, id, lpStartAddress, lpParameter] {
            t_threadId = id;
            DWORD exitCode = lpStartAddress(lpParameter);
            tolvane::EndThreadQueue();
            std::lock_guard<std::mutex> lock(state->mutex);
            state->dwExitCode = exitCode;
            state->bDone = true;
            state->finished.notify_all();
        }).detach();
    } catch (const std::exception&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId != nullptr)
        *lpThreadId = id;
    return HandleTable::Instance().Add(std::make_shared<ThreadObject>(state));
}

DWORD WINAPI GetCurrentThreadId(void)
{
    if (t_threadId == 0)
        t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

DWORD WINAPI GetCurrentProcessId(void)
{
    return (DWORD)getpid();
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    std::shared_ptr<ThreadObject> thread = HandleTable::Instance().Find<ThreadObject>(hThread);
    if (!thread)
        return TolvaneFail(ERROR_INVALID_HANDLE);
    if (lpExitCode != nullptr)
        *lpExitCode = thread->ExitCode();
    return TRUE;
}

HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId)
{
    (void)dwDesiredAccess;
    (void)bInheritHandle;
    pid_t pid = (pid_t)dwProcessId;
    if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
#ifdef SYS_pidfd_open
    int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
#else
    int pidfd = -1;
#endif
    if (pidfd < 0 && errno == ESRCH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return HandleTable::Instance().Add(std::make_shared<ProcessObject>(pid, pidfd));
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    std::shared_ptr<KernelObject> object = HandleTable::Instance().Find<KernelObject>(hHandle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(dwMilliseconds);
}

void TolvaneAtProcessExit(void (*function)(void))
{
    std::lock_guard<std::mutex> lock(g_exitMutex);
    if (g_exitFunctionCount < (int)(sizeof(g_exitFunctions) / sizeof(g_exitFunctions[0])))
        g_exitFunctions[g_exitFunctionCount++] = function;
}

void WINAPI ExitProcess(UINT uExitCode)
{
    // A function that ends the process itself ends it at once; any other
    // thread that asks meanwhile waits for the first to finish.
    if (t_exiting)
        _exit((int)uExitCode);
    t_exiting = true;
    if (g_exiting.exchange(true)) {
        for (;;)
            pause();
    }
    void (*functions[16])(void);
    int count;
    {
        std::lock_guard<std::mutex> lock(g_exitMutex);
        count = g_exitFunctionCount;
        for (int i = 0; i < count; ++i)
            functions[i] = g_exitFunctions[i];
    }
    for (int i = count - 1; i >= 0; --i)
        functions[i]();
    fflush(nullptr);
    // No destructor runs: the worker may still be using static objects.
    _exit((int)uExitCode);
}

LONG WINAPI InterlockedIncrement(LONG volatile* Addend)
{
    return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedDecrement(LONG volatile* Addend)
{
    return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedExchangeAdd(LONG volatile* Addend, LONG Value)
{
    return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value)
{
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand)
{
    // Returns the value found, whether or not it was replaced.
    __atomic_compare_exchange_n(Destination, &Comperand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comperand;
}
