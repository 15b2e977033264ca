#include "tests/platform/kernel_support.h"

#include "platform/posix/process.h"
#include "platform/posix/seams.h"

#include <atomic>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

std::atomic<bool> g_release{false};

DWORD WINAPI WaitForRelease(LPVOID parameter)
{
    while (!g_release.load())
        Sleep(1);
    SetLastError(77);
    return (DWORD)(UINT_PTR)parameter;
}

TEST(KernelThreads, ExitCodeIsStillActiveThenTheRoutinesResult)
{
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitForRelease, (LPVOID)42, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, (DWORD)STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);

    SetLastError(5);
    g_release.store(true);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    // The thread's last error was its own.
    EXPECT_EQ(GetLastError(), 5u);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
}

TEST(KernelThreads, OpenedProcessIsWaitedForAndEndedZombieCounts)
{
    char program[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {program, seconds, nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)pid);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 30), WAIT_TIMEOUT);
    kill(pid, SIGKILL);
    // Not reaped yet: a zombie has ended as far as waiters are concerned.
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(process));
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, (DWORD)pid), nullptr);
}

TEST(KernelThreads, ExitProcessRunsHooksFlushesAndEnds)
{
    int status = 0;
    std::string output = RunChild(SelfHostPath(), "exit", "", &status);
    EXPECT_EQ(output, "before exit\nsecond registered\nfirst registered\n");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(KernelThreads, InterlockedOperationsReturnWindowsValues)
{
    volatile LONG value = 0x7FFFFFFF;
    // Wrapping is defined for these, as on Windows.
    EXPECT_EQ(InterlockedIncrement(&value), (LONG)0x80000000u);
    EXPECT_EQ(InterlockedDecrement(&value), 0x7FFFFFFF);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 1), 0x7FFFFFFF);
    EXPECT_EQ(value, (LONG)0x80000000u);
}

DWORD WINAPI FixedTick(void)
{
    return 0xFFFFFFF0u;
}

TEST(KernelTime, TickCountHookReplacesAndRestoresTheClock)
{
    TolvaneSetTickCountHook(FixedTick);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    TolvaneSetTickCountHook(nullptr);
    DWORD first = GetTickCount();
    Sleep(2);
    EXPECT_NE(GetTickCount(), 0xFFFFFFF0u);
    // Unsigned difference, as callers compute elapsed time across a wrap.
    EXPECT_LT(GetTickCount() - first, 0x80000000u);
}

TEST(KernelCodePage, Is936WithItsLeadBytes)
{
    EXPECT_EQ(GetACP(), 936u);
    const struct {
        BYTE byte;
        BOOL lead;
    } cases[] = {{'A', FALSE}, {0x5C, FALSE}, {0x80, FALSE}, {0x81, TRUE}, {0xD5, TRUE}, {0xFE, TRUE}, {0xFF, FALSE}};
    for (const auto& c : cases)
        EXPECT_EQ(IsDBCSLeadByte(c.byte), c.lead) << (int)c.byte;
}

}  // namespace
