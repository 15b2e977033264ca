#include "platform/system.h"

#include "platform/posix/seams.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

DWORD WINAPI GetTickCount(void)
{
    if (DWORD (*hook)(void) = TolvaneTickCountHook())
        return hook();
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Unsigned arithmetic wraps the count every 49.7 days, as Windows does.
    uint64_t milliseconds = (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
    return (DWORD)milliseconds;
}

void WINAPI Sleep(DWORD dwMilliseconds)
{
    if (dwMilliseconds == INFINITE) {
        for (;;)
            pause();
    }
    struct timespec remaining;
    remaining.tv_sec = dwMilliseconds / 1000;
    remaining.tv_nsec = (long)(dwMilliseconds % 1000) * 1000000L;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
