// Sent and posted messages across threads, the quit message and the life of
// window handles.
#include "ui_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

struct SendJob {
    HWND target;
    LRESULT result = -1;
    std::atomic<bool> finished{false};
};

// Handles this thread's messages until the worker posts WM_USER + 2.
void PumpUntilWorkerIsDone()
{
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0)) {
        DispatchMessageA(&message);
        if (message.message == WM_USER + 2)
            PostQuitMessage(0);
    }
}

DWORD SendThenPostDone(void* argument)
{
    auto* job = static_cast<SendJob*>(argument);
    job->result = SendMessageA(job->target, WM_USER + 1, 41, 0);
    job->finished = true;
    PostMessageA(job->target, WM_USER + 2, 0, 0);
    return 0;
}

TEST(UiMessages, SendFromOtherThreadWaitsForOwningThreadToHandleIt)
{
    HWND window = CreateRecordingWindow("owner");
    SendJob job;
    job.target = window;
    HANDLE worker = StartThread(SendThenPostDone, &job);
    PumpUntilWorkerIsDone();
    JoinThread(worker);
    EXPECT_EQ(job.result, 42);
    EXPECT_EQ(LastHandlingThread(), GetCurrentThreadId());
    auto recorded = RecordedMessages(window);
    // The sent message was handled before the post that followed it.
    auto sent = std::find(recorded.begin(), recorded.end(), WM_USER + 1);
    auto posted = std::find(recorded.begin(), recorded.end(), WM_USER + 2);
    ASSERT_NE(sent, recorded.end());
    EXPECT_LT(sent, posted);
}

struct NestedJob {
    HWND mainWindow;
    LRESULT result = -1;
};

DWORD SendWhileBeingSentTo(void* argument)
{
    auto* job = static_cast<NestedJob*>(argument);
    HWND own = CreateRecordingWindow("worker");
    // The main thread's handler sends WM_USER back to this thread's window
    // while this thread waits: 0 + 1 from here, then 10 + 1 + 1 there.
    job->result = SendMessageA(job->mainWindow, WM_USER + 100, 10, reinterpret_cast<LPARAM>(own));
    DestroyWindow(own);
    PostMessageA(job->mainWindow, WM_USER + 2, 0, 0);
    return 0;
}

TEST(UiMessages, SenderHandlesMessagesSentBackWhileItWaits)
{
    HWND window = CreateRecordingWindow("main");
    NestedJob job;
    job.mainWindow = window;
    HANDLE worker = StartThread(SendWhileBeingSentTo, &job);
    PumpUntilWorkerIsDone();
    JoinThread(worker);
    EXPECT_EQ(job.result, 12);
}

struct EndingJob {
    HWND window = nullptr;
    std::atomic<bool> created{false};
    std::atomic<bool> mayEnd{false};
};

DWORD CreateWindowThenEnd(void* argument)
{
    auto* job = static_cast<EndingJob*>(argument);
    job->window = CreateRecordingWindow("short-lived");
    job->created = true;
    WaitUntil(job->mayEnd);
    // Ends without ever reading its queue, so a pending send must be let go.
    Sleep(50);
    return 0;
}

DWORD ReleaseAfterSendStarts(void* argument)
{
    auto* job = static_cast<EndingJob*>(argument);
    job->mayEnd = true;
    return 0;
}

TEST(UiMessages, SendToWindowWhoseThreadEndsReturnsZero)
{
    EndingJob job;
    HANDLE owner = StartThread(CreateWindowThenEnd, &job);
    ASSERT_TRUE(WaitUntil(job.created));
    HANDLE releaser = StartThread(ReleaseAfterSendStarts, &job);
    EXPECT_EQ(SendMessageA(job.window, WM_USER + 1, 1, 0), 0);
    JoinThread(releaser);
    JoinThread(owner);
    EXPECT_FALSE(IsWindow(job.window));
    EXPECT_EQ(SendMessageA(job.window, WM_USER + 1, 1, 0), 0);
    EXPECT_FALSE(PostMessageA(job.window, WM_USER + 1, 1, 0));
}

TEST(UiMessages, DestroyedWindowHandleStaysSafeAndIsNeverReused)
{
    HWND window = CreateRecordingWindow("closing");
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
    auto recorded = RecordedMessages(window);
    auto destroy = std::find(recorded.begin(), recorded.end(), WM_DESTROY);
    auto ncDestroy = std::find(recorded.begin(), recorded.end(), WM_NCDESTROY);
    ASSERT_NE(destroy, recorded.end());
    EXPECT_LT(destroy, ncDestroy);
    EXPECT_FALSE(IsWindow(window));
    size_t before = RecordedMessages(window).size();
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 1, 0), 0);
    EXPECT_FALSE(PostMessageA(window, WM_USER + 1, 1, 0));
    EXPECT_FALSE(SetWindowTextA(window, "x"));
    char text[8] = "unset";
    EXPECT_EQ(GetWindowTextA(window, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(RecordedMessages(window).size(), before);
    HWND next = CreateRecordingWindow("closing");
    EXPECT_NE(next, window);
    EXPECT_TRUE(IsWindow(next));
}

TEST(UiMessages, PostedMessagesComeInOrderAndQuitEndsTheLoop)
{
    HWND window = CreateRecordingWindow("posting");
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 3, 3, 0));
    ASSERT_TRUE(PostMessageA(window, WM_USER + 2, 2, 0));
    PostQuitMessage(9);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER + 1));
    std::vector<UINT> seen;
    while (GetMessageA(&message, nullptr, 0, 0))
        seen.push_back(message.message);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 3, WM_USER + 2}));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 9u);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(UiMessages, WindowTextCopyIsBoundedByTheBuffer)
{
    HWND window = CreateRecordingWindow("abcdef");
    char small[4];
    EXPECT_EQ(GetWindowTextA(window, small, sizeof small), 3);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(GetWindowTextLengthA(window), 6);
    ASSERT_TRUE(SetWindowTextA(window, "升级"));
    char text[16];
    EXPECT_EQ(GetWindowTextA(window, text, sizeof text), 4);
    EXPECT_STREQ(text, "升级");
    EXPECT_EQ(FindWindowA(nullptr, "升级"), window);
    EXPECT_EQ(FindWindowA(nullptr, "abcdef"), nullptr);
}

}  // namespace
