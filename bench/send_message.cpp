// Cross-thread SendMessageA cost: a window owned by a thread that pumps
// messages, and the main thread sending it N messages, each waiting for the
// window procedure's answer. Prints the microseconds per message.
//
//     bench_send_message [COUNT]      (default: 200000)
#include "platform/system.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::mutex g_mutex;
std::condition_variable g_ready;
HWND g_hWnd = nullptr;
DWORD g_dwThread = 0;

// Answers with its argument plus one, so every reply can be checked.
LRESULT CALLBACK CounterProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_USER)
        return static_cast<LRESULT>(wParam) + 1;
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

void PumpingThread()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CounterProc;
    wc.lpszClassName = "TolvaneBenchCounter";
    RegisterClassA(&wc);
    HWND hWnd = CreateWindowExA(0, "TolvaneBenchCounter", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_hWnd = hWnd;
        g_dwThread = GetCurrentThreadId();
    }
    g_ready.notify_all();
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    DestroyWindow(hWnd);
}

}  // namespace

int main(int argc, char** argv)
{
    long nCount = argc > 1 ? strtol(argv[1], nullptr, 10) : 200000;
    if (nCount <= 0) {
        fprintf(stderr, "usage: %s [COUNT]\n", argv[0]);
        return 2;
    }
    std::thread pump(PumpingThread);
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        g_ready.wait(lock, [] { return g_dwThread != 0; });
    }
    long nWrong = 0;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < nCount; ++i) {
        if (SendMessageA(g_hWnd, WM_USER, static_cast<WPARAM>(i), 0) != i + 1)
            ++nWrong;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PostThreadMessageA(g_dwThread, WM_QUIT, 0, 0);
    pump.join();
    printf("messages %ld wrong replies %ld us/message %.2f\n", nCount, nWrong, seconds * 1e6 / nCount);
    return nWrong == 0 ? 0 : 1;
}
