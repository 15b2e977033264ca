#include "tests/support/ProgressWindow.h"

#include <condition_variable>
#include <mutex>

namespace {

std::mutex g_readyMutex;
std::condition_variable g_ready;

}  // namespace

ProgressWindow::ProgressWindow()
{
    m_thread = std::thread(&ProgressWindow::Run, this);
    std::unique_lock<std::mutex> lock(g_readyMutex);
    g_ready.wait(lock, [this] { return m_dwThreadId != 0; });
}

ProgressWindow::~ProgressWindow()
{
    PostThreadMessageA(m_dwThreadId, WM_QUIT, 0, 0);
    m_thread.join();
}

int ProgressWindow::Position() const
{
    return static_cast<int>(SendMessageA(m_hWnd, PBM_GETPOS, 0, 0));
}

void ProgressWindow::SetPosition(int nPosition) const
{
    SendMessageA(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(nPosition), 0);
}

void ProgressWindow::Run()
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    HWND hWnd = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_POPUP, 0, 0, 200, 20, nullptr, nullptr, nullptr, nullptr);
    SendMessageA(hWnd, PBM_SETRANGE, 0, MAKELPARAM(0, 65535));
    // A message call creates this thread's queue before the test posts to it.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    {
        std::lock_guard<std::mutex> lock(g_readyMutex);
        m_hWnd = hWnd;
        m_dwThreadId = GetCurrentThreadId();
    }
    g_ready.notify_all();
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    DestroyWindow(hWnd);
}
