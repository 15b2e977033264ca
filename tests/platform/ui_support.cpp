#include "ui_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

std::mutex g_lock;
std::map<HWND, std::vector<UINT>> g_recorded;
std::atomic<DWORD> g_lastThread{0};

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_recorded[hwnd].push_back(message);
    }
    if (message >= WM_USER) {
        g_lastThread = GetCurrentThreadId();
        LRESULT inner = 0;
        if (message == WM_USER + 100)
            inner = SendMessageA(reinterpret_cast<HWND>(lParam), WM_USER, inner, 0);
        return static_cast<LRESULT>(wParam) + 1 + inner;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

HWND CreateRecordingWindow(const char* title)
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.lpszClassName = "UiTestWindow";
        RegisterClassA(&windowClass);
    });
    return CreateWindowExA(0, "UiTestWindow", title, WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                           nullptr);
}

std::vector<UINT> RecordedMessages(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_recorded[hwnd];
}

DWORD LastHandlingThread()
{
    return g_lastThread;
}

HANDLE StartThread(DWORD (*body)(void*), void* argument)
{
    DWORD id = 0;
    return CreateThread(nullptr, 0, body, argument, 0, &id);
}

void JoinThread(HANDLE thread)
{
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

bool WaitUntil(const std::atomic<bool>& flag)
{
    for (int attempt = 0; attempt < 2000 && !flag; ++attempt)
        Sleep(5);
    return flag;
}

namespace {

// Keeps the windows these tests create out of the user's own window
// directory, so other programs never see them.
class PrivateWindowDirectory : public ::testing::Environment {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/tolvane-ui-test-XXXXXX";
        if (mkdtemp(pattern)) {
            m_directory = pattern;
            setenv("TOLVANE_WINDOW_DIR", pattern, 1);
        }
    }
    void TearDown() override
    {
        if (!m_directory.empty())
            std::system(("rm -rf '" + m_directory + "'").c_str());
    }

private:
    std::string m_directory;
};

const auto* const g_privateWindowDirectory = ::testing::AddGlobalTestEnvironment(new PrivateWindowDirectory);

}  // namespace
