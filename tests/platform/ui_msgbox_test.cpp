// Message boxes: the test hook, the owner disabled while a box is open, and
// the box's own servicing of messages sent to its thread.
#include "platform/posix/ui_seams.h"
#include "ui_support.h"

#include <gtest/gtest.h>

namespace {

HWND g_owner;
BOOL g_ownerEnabledWhileOpen;

int AnswerCancel(HWND owner, LPCSTR, LPCSTR, UINT)
{
    g_ownerEnabledWhileOpen = IsWindowEnabled(owner);
    return IDCANCEL;
}

TEST(UiMessageBox, HookAnswersAndOwnerIsDisabledWhileOpen)
{
    g_owner = CreateRecordingWindow("owner");
    TolvaneSetMessageBoxHook(AnswerCancel);
    EXPECT_EQ(MessageBoxA(g_owner, "检查网络", "Update", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
    TolvaneSetMessageBoxHook(nullptr);
    EXPECT_FALSE(g_ownerEnabledWhileOpen);
    EXPECT_TRUE(IsWindowEnabled(g_owner));
    auto shown = TolvaneShownMessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, g_owner);
    EXPECT_EQ(shown[0].text, "检查网络");
    EXPECT_EQ(shown[0].caption, "Update");
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING));
}

TEST(UiMessageBox, WithoutHookTheDefaultButtonAnswers)
{
    const std::pair<UINT, int> cases[] = {{MB_OK, IDOK}, {MB_OKCANCEL, IDOK}, {MB_YESNO, IDYES}};
    size_t nShownBefore = TolvaneShownMessageBoxes().size();
    for (const auto& box : cases)
        EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", box.first), box.second) << box.first;
    EXPECT_EQ(TolvaneShownMessageBoxes().size(), nShownBefore + 3u);
}

std::atomic<bool> g_sentHandled{false};

LRESULT CALLBACK MarkHandled(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER) {
        g_sentHandled = true;
        return 5;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

int AnswerOnceSentMessageArrived(HWND, LPCSTR, LPCSTR, UINT)
{
    return g_sentHandled ? IDOK : 0;
}

struct BoxJob {
    HWND window = nullptr;
    std::atomic<bool> ready{false};
    int answer = 0;
};

DWORD ShowBoxOnWorker(void* argument)
{
    auto* job = static_cast<BoxJob*>(argument);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = MarkHandled;
    windowClass.lpszClassName = "UiBoxWorker";
    RegisterClassA(&windowClass);
    job->window = CreateWindowExA(0, "UiBoxWorker", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    job->ready = true;
    job->answer = MessageBoxA(nullptr, "wait", "box", MB_OK);
    return 0;
}

TEST(UiMessageBox, OpenBoxHandlesMessagesSentToItsThread)
{
    TolvaneSetMessageBoxHook(AnswerOnceSentMessageArrived);
    BoxJob job;
    HANDLE worker = StartThread(ShowBoxOnWorker, &job);
    ASSERT_TRUE(WaitUntil(job.ready));
    EXPECT_EQ(SendMessageA(job.window, WM_USER, 0, 0), 5);
    JoinThread(worker);
    TolvaneSetMessageBoxHook(nullptr);
    EXPECT_EQ(job.answer, IDOK);
}

}  // namespace
