// Downloads one URL into one local file with DownloadFile, the way the
// download pass does: a progress bar owned by a user-interface thread that
// pumps messages, the start tick taken just before. Prints the result, the
// bytes counted, the bar's last position and the time taken.
//
//     bench_download URL LOCAL-PATH [ELAPSED-MS]
//
// ELAPSED-MS puts the start of the download pass that far in the past: with
// more than 5000 every received block sends PBM_SETPOS, as for a file late in
// a long pass.
#include "net/DownloadFile.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex g_mutex;
std::condition_variable g_ready;
HWND g_hProgress = nullptr;
DWORD g_dwUiThread = 0;

void UserInterfaceThread()
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    HWND hWnd = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_POPUP, 0, 0, 300, 20, nullptr, nullptr, nullptr, nullptr);
    SendMessageA(hWnd, PBM_SETRANGE, 0, MAKELPARAM(0, 65535));
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_hProgress = hWnd;
        g_dwUiThread = GetCurrentThreadId();
    }
    g_ready.notify_all();
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    DestroyWindow(hWnd);
}

std::string WindowsPath(std::string path)
{
    for (char& ch : path) {
        if (ch == '/')
            ch = '\\';
    }
    return path;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s URL LOCAL-PATH [ELAPSED-MS]\n", argv[0]);
        return 2;
    }
    std::thread ui(UserInterfaceThread);
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        g_ready.wait(lock, [] { return g_dwUiThread != 0; });
    }

    CUpdateState* pState = new CUpdateState;
    pState->m_hProgress = g_hProgress;
    auto start = std::chrono::steady_clock::now();
    DWORD dwElapsed = argc == 4 ? static_cast<DWORD>(strtoul(argv[3], nullptr, 10)) : 0;
    pState->m_dwStartTick = GetTickCount() - dwElapsed;
    int nResult = DownloadFile(CString(argv[1]), &pState->m_nDownloaded, CString(WindowsPath(argv[2]).c_str()), pState);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int nPosition = static_cast<int>(SendMessageA(g_hProgress, PBM_GETPOS, 0, 0));
    printf("result %d bytes %ld position %d seconds %.3f\n", nResult, static_cast<long>(pState->m_nDownloaded),
           nPosition, seconds);
    pState->Release();

    PostThreadMessageA(g_dwUiThread, WM_QUIT, 0, 0);
    ui.join();
    return nResult == 0 ? 0 : 1;
}
