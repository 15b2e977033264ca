// Internal state of the headless window system, shared by windows.cpp,
// messages.cpp, dialogs.cpp, controls.cpp, msgbox.cpp, paint.cpp, remote.cpp
// and terminal.cpp. Nothing outside platform/posix/ includes it.
//
// One lock guards every window and every thread queue. Window procedures are
// always called without it, so a procedure may call back into any operation.
//
// A window handle is the owning process's id in the upper 32 bits and a serial
// number in the lower 32 bits. Serials are never reused within a process, so a
// handle of a destroyed window never names another window, and the process id
// lets a handle found in the window directory be routed to its process.
//
// Sizes: dialog units become pixels with fixed base units of 6 x 12 pixels
// (the average character of a 9-point SimSun font at 96 DPI), so a pixel
// length is MulDiv(x, 6, 4) horizontally and MulDiv(y, 12, 8) vertically. A
// captioned top-level window adds a 3-pixel frame on every side and an
// 18-pixel caption; a bordered control's client area is 1 pixel smaller on
// every side.
#pragma once

#include "platform/system.h"
#include "platform/posix/ui_seams.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

constexpr int kDialogBaseUnitX = 6;
constexpr int kDialogBaseUnitY = 12;
constexpr int kFrameWidth = 3;
constexpr int kCaptionHeight = 18;

struct Window {
    HWND handle = nullptr;
    DWORD threadId = 0;
    std::string className;
    WNDPROC windowProc = nullptr;
    DLGPROC dialogProc = nullptr;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    HWND parent = nullptr;
    HWND owner = nullptr;
    std::vector<HWND> children;
    // Relative to the parent's client area for children, to the screen for
    // top-level windows; the client size excludes the frame.
    int x = 0;
    int y = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    bool hasDialogUnits = false;
    RECT dialogUnits = {0, 0, 0, 0};
    // A dialog's font as its template names it (never drawn).
    bool hasDialogFont = false;
    TolvaneDialogFont dialogFont;
    bool alive = true;
    bool destroying = false;
    bool iconic = false;
    bool needsPaint = false;
    bool registeredRemotely = false;
    LONG_PTR userData = 0;
    LONG_PTR dialogMessageResult = 0;
    LONG_PTR dialogUser = 0;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    bool isDialog = false;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
    int progressLow = 0;
    int progressHigh = 100;
    int progressPos = 0;
    int progressStep = 10;
    int lastIconX = 0;
    int lastIconY = 0;
    HICON lastIcon = nullptr;
    bool iconDrawn = false;
};

struct ThreadQueue;

// A message sent from one thread to a window of another. It lives on the
// sender's stack and waits in the receiver's queue, linked through next, so
// sending allocates nothing. done is set under the lock, after result; the
// sender may see it without the lock and return at once, so whoever sets it
// first moves sender out (it keeps the sender's queue alive for the wake-up
// given after the lock is released) and touches nothing of it afterwards.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    std::atomic<bool> done{false};
    std::shared_ptr<ThreadQueue> sender;
    SentMessage* next = nullptr;
};

// Only the owning thread waits on wake, so one notify_one reaches it.
struct ThreadQueue {
    DWORD threadId = 0;
    std::condition_variable wake;
    std::deque<MSG> posted;
    // Messages sent to this thread, oldest first.
    SentMessage* firstSent = nullptr;
    SentMessage* lastSent = nullptr;
    bool quitPosted = false;
    int quitCode = 0;
    bool ended = false;
    // Bumped under the lock whenever a message is sent or posted to this
    // thread, so that the thread can watch for one without the lock for a
    // moment before it goes to sleep.
    std::atomic<uint32_t> arrivals{0};
};

std::mutex& WindowLock();

// Lookups return null for unknown, foreign or destroyed windows. Callers hold
// WindowLock().
std::shared_ptr<Window> FindLiveWindow(HWND hwnd);
std::vector<std::shared_ptr<Window>> AllLiveWindows();
// The oldest live window of a thread that waits for WM_PAINT and that accept
// (null: any) takes for filter, found without copying the window table, since
// every pass of a message loop asks. Callers hold WindowLock().
Window* FindWindowToPaint(DWORD threadId, HWND filter, bool (*accept)(HWND filter, HWND hwnd));

// The calling thread's queue, created on first use. Callers hold WindowLock().
ThreadQueue& CurrentQueue();
// Null when that thread never used a queue or has ended. Callers hold
// WindowLock().
ThreadQueue* QueueOfThread(DWORD threadId);

// Creates a window on the calling thread and sends it WM_CREATE (lParam 0).
// Returns null when the class is unknown or the procedure refuses with -1.
HWND CreateWindowInternal(DWORD exStyle, const std::string& className, const std::string& text, DWORD style,
                          int x, int y, int width, int height, HWND parent, int id);

// Marks a window dead without calling its procedure (its thread has ended).
// Takes WindowLock() itself.
void ForgetWindow(HWND hwnd);

// Stores a window's text (and keeps the cross-process directory in step);
// false for a dead window. Takes WindowLock() itself.
bool StoreWindowText(HWND hwnd, const char* text);

WNDPROC FindClassProc(const std::string& className, std::string* registeredName);
void RegisterBuiltInClass(const char* name, WNDPROC proc);

LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ButtonWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ProgressWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Handles every message sent to the calling thread that is waiting in its
// queue. Takes and releases WindowLock() itself.
void HandleSentMessages();

// Waits up to timeoutMs (INFINITE for ever) for a posted message, WM_QUIT or a
// sent one, handling sent ones as they come. Returns true when a posted or
// quit message is ready to be read. Takes WindowLock() itself.
bool WaitForQueue(DWORD timeoutMs);

// Process ids and window handles. CurrentProcessId() is getpid() read once
// at start-up and again in a forked child.
DWORD CurrentProcessId();
DWORD ProcessOfHandle(HWND hwnd);
bool IsLocalHandle(HWND hwnd);

// Cross-process directory of titled top-level windows.
void RemoteRegister(HWND hwnd, DWORD threadId, const std::string& className, const std::string& title);
void RemoteUnregister(HWND hwnd);
HWND RemoteFind(const char* className, const char* title);
bool RemoteIsWindow(HWND hwnd, DWORD* threadId);
BOOL RemotePost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Terminal mode listens to the texts and the progress bar of the dialog.
typedef void (*WindowChangeObserver)(HWND changed);
void SetWindowChangeObserver(WindowChangeObserver observer);
void NotifyWindowChanged(HWND hwnd);

// Ends the calling thread's queue and its windows. Threads made by
// CreateThread call it before their handle is signalled, so a thread seen to
// have ended has no windows left, as on Windows; other threads end theirs when
// their thread-local state goes.
void EndThreadQueue();

// Dialog-unit conversion.
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

}  // namespace tolvane
