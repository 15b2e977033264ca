// Top-level windows of another process: found by exact title and ended with
// a posted WM_QUIT, as the updater ends the running reader.
#include "ui_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kTitle[] = "Tolvane 2.1.0 阅读器";

// The child: one titled window and a message loop whose quit code becomes
// the exit status.
[[noreturn]] void RunReaderChild()
{
    CreateRecordingWindow(kTitle);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0))
        DispatchMessageA(&message);
    _exit(static_cast<int>(message.wParam));
}

HWND WaitForWindow(const char* title)
{
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (HWND found = FindWindowA(nullptr, title))
            return found;
        Sleep(5);
    }
    return nullptr;
}

TEST(UiRemote, WindowOfAnotherProcessIsFoundByTitleAndQuitEndsIt)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        RunReaderChild();
    HWND reader = WaitForWindow(kTitle);
    ASSERT_NE(reader, nullptr);
    DWORD processId = 0;
    GetWindowThreadProcessId(reader, &processId);
    EXPECT_EQ(processId, static_cast<DWORD>(child));
    EXPECT_TRUE(IsWindow(reader));
    EXPECT_EQ(FindWindowA(nullptr, "Tolvane 2.1.0"), nullptr);
    EXPECT_EQ(FindWindowA(nullptr, "tolvane 2.1.0 阅读器"), nullptr);
    EXPECT_FALSE(PostMessageA(reader, WM_USER, 0, 0));
    ASSERT_TRUE(PostMessageA(reader, WM_QUIT, 7, 0));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // The child ended without destroying its window; its entry is stale.
    EXPECT_EQ(FindWindowA(nullptr, kTitle), nullptr);
    EXPECT_FALSE(IsWindow(reader));
}

}  // namespace
