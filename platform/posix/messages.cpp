// Per-thread message queues, sent and posted messages, and the default
// window procedure.
#include "platform/posix/window.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace tolvane {
namespace {

std::map<DWORD, std::shared_ptr<ThreadQueue>>& QueueTable()
{
    static auto* table = new std::map<DWORD, std::shared_ptr<ThreadQueue>>;
    return *table;
}

// Ends the thread's queue when the thread ends: waiting senders return 0 and
// the thread's windows die with it, as on Windows. No window procedure runs
// here, because the thread's other state may already be gone.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() { End(); }
    void End()
    {
        if (!queue)
            return;
        std::vector<HWND> orphans;
        {
            std::lock_guard<std::mutex> guard(WindowLock());
            queue->ended = true;
            while (SentMessage* sent = queue->firstSent) {
                queue->firstSent = sent->next;
                std::shared_ptr<ThreadQueue> sender = std::move(sent->sender);
                sent->result = 0;
                sent->done.store(true, std::memory_order_release);
                sender->wake.notify_one();
            }
            queue->lastSent = nullptr;
            auto& table = QueueTable();
            auto found = table.find(queue->threadId);
            if (found != table.end() && found->second == queue)
                table.erase(found);
            for (auto& window : AllLiveWindows())
                if (window->threadId == queue->threadId)
                    orphans.push_back(window->handle);
        }
        for (HWND orphan : orphans)
            ForgetWindow(orphan);
        queue.reset();
    }
};

thread_local QueueHolder t_queue;

// A thread woken from its condition variable runs again only several
// microseconds later, longer than most answers take to come, so a thread
// about to sleep first watches for a while. With a single processor the
// thread it waits for cannot run meanwhile, so it sleeps at once.
constexpr auto kSpinTime = std::chrono::microseconds(50);

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

template <typename Ready>
bool SpinUntil(Ready ready)
{
    static const bool worthwhile = std::thread::hardware_concurrency() > 1;
    if (!worthwhile)
        return ready();
    auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return true;
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= until)
            return ready();
    }
}

// Called with the lock held through lock, and returns with it held.
void WatchForArrival(std::unique_lock<std::mutex>& lock, const ThreadQueue& queue)
{
    uint32_t seen = queue.arrivals.load(std::memory_order_relaxed);
    lock.unlock();
    SpinUntil([&] { return queue.arrivals.load(std::memory_order_acquire) != seen; });
    lock.lock();
}

bool InRange(UINT message, UINT low, UINT high)
{
    return (low == 0 && high == 0) || (message >= low && message <= high);
}

bool IsSelfOrDescendant(HWND ancestor, HWND hwnd)
{
    for (int depth = 0; hwnd && depth < 64; ++depth) {
        if (hwnd == ancestor)
            return true;
        auto window = FindLiveWindow(hwnd);
        if (!window)
            return false;
        hwnd = window->parent;
    }
    return false;
}

bool MatchesWindow(HWND filter, HWND hwnd)
{
    if (!filter)
        return true;
    if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
        return hwnd == nullptr;
    return IsSelfOrDescendant(filter, hwnd);
}

// Takes the next posted message, then the quit flag, then a paint request,
// as Windows orders them. A paint request is cleared when it is handed out,
// since nothing here needs repainting twice.
bool TakeMessage(ThreadQueue& queue, MSG* message, HWND filter, UINT low, UINT high, bool remove)
{
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (!InRange(it->message, low, high) || !MatchesWindow(filter, it->hwnd))
            continue;
        *message = *it;
        if (remove)
            queue.posted.erase(it);
        return true;
    }
    if (queue.quitPosted && InRange(WM_QUIT, low, high)) {
        *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, 0, {0, 0}};
        if (remove)
            queue.quitPosted = false;
        return true;
    }
    if (InRange(WM_PAINT, low, high)) {
        if (Window* window = FindWindowToPaint(queue.threadId, filter, MatchesWindow)) {
            if (remove)
                window->needsPaint = false;
            *message = MSG{window->handle, WM_PAINT, 0, 0, 0, {0, 0}};
            return true;
        }
    }
    return false;
}

bool HasPaintRequest(const ThreadQueue& queue)
{
    return FindWindowToPaint(queue.threadId, nullptr, nullptr) != nullptr;
}

void PushSent(ThreadQueue& queue, SentMessage* sent)
{
    sent->next = nullptr;
    if (queue.lastSent)
        queue.lastSent->next = sent;
    else
        queue.firstSent = sent;
    queue.lastSent = sent;
    queue.arrivals.fetch_add(1, std::memory_order_release);
}

SentMessage* PopSent(ThreadQueue& queue)
{
    SentMessage* sent = queue.firstSent;
    queue.firstSent = sent->next;
    if (!queue.firstSent)
        queue.lastSent = nullptr;
    return sent;
}

// Handles the oldest message sent to this thread. Called with the lock held
// through lock, and returns with it held; releases it while the window
// procedure runs.
void HandleOneSent(std::unique_lock<std::mutex>& lock, ThreadQueue& queue)
{
    SentMessage* sent = PopSent(queue);
    WNDPROC proc = nullptr;
    if (auto window = FindLiveWindow(sent->hwnd))
        proc = window->windowProc;
    lock.unlock();
    LRESULT result = proc ? proc(sent->hwnd, sent->message, sent->wParam, sent->lParam) : 0;
    lock.lock();
    // Once done is set the sender may return, so nothing of sent is touched
    // after it. The sender is woken without the lock held, so that it does
    // not wake only to wait for the lock.
    std::shared_ptr<ThreadQueue> sender = std::move(sent->sender);
    sent->result = result;
    sent->done.store(true, std::memory_order_release);
    lock.unlock();
    sender->wake.notify_one();
    sender.reset();
    lock.lock();
}

BOOL PostToQueue(ThreadQueue* queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!queue || queue->ended)
        return FALSE;
    queue->posted.push_back(MSG{hwnd, message, wParam, lParam, 0, {0, 0}});
    queue->arrivals.fetch_add(1, std::memory_order_release);
    queue->wake.notify_one();
    return TRUE;
}

// Like QueueOfThread, but keeps the queue alive for a wake-up given after
// the lock is released. Callers hold WindowLock().
std::shared_ptr<ThreadQueue> SharedQueueOfThread(DWORD threadId)
{
    auto& table = QueueTable();
    auto found = table.find(threadId);
    if (found == table.end() || found->second->ended)
        return nullptr;
    return found->second;
}

}  // namespace

void EndThreadQueue()
{
    t_queue.End();
}

ThreadQueue& CurrentQueue()
{
    if (!t_queue.queue) {
        auto queue = std::make_shared<ThreadQueue>();
        queue->threadId = GetCurrentThreadId();
        QueueTable()[queue->threadId] = queue;
        t_queue.queue = queue;
    }
    return *t_queue.queue;
}

ThreadQueue* QueueOfThread(DWORD threadId)
{
    auto& table = QueueTable();
    auto found = table.find(threadId);
    if (found == table.end() || found->second->ended)
        return nullptr;
    return found->second.get();
}

void HandleSentMessages()
{
    std::unique_lock<std::mutex> lock(WindowLock());
    ThreadQueue& queue = CurrentQueue();
    while (queue.firstSent)
        HandleOneSent(lock, queue);
}

bool WaitForQueue(DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(WindowLock());
    ThreadQueue& queue = CurrentQueue();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool watched = timeoutMs == 0;
    for (;;) {
        if (queue.firstSent) {
            HandleOneSent(lock, queue);
            watched = false;
            continue;
        }
        if (!queue.posted.empty() || queue.quitPosted || HasPaintRequest(queue))
            return true;
        if (!watched) {
            WatchForArrival(lock, queue);
            watched = true;
            continue;
        }
        watched = false;
        if (timeoutMs == INFINITE)
            queue.wake.wait(lock);
        else if (queue.wake.wait_until(lock, deadline) == std::cv_status::timeout)
            return false;
    }
}

}  // namespace tolvane

using namespace tolvane;

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    std::unique_lock<std::mutex> lock(WindowLock());
    auto window = FindLiveWindow(hWnd);
    if (!window)
        return 0;
    ThreadQueue& own = CurrentQueue();
    if (window->threadId == own.threadId) {
        WNDPROC proc = window->windowProc;
        lock.unlock();
        return proc(hWnd, Msg, wParam, lParam);
    }
    std::shared_ptr<ThreadQueue> target = SharedQueueOfThread(window->threadId);
    if (!target)
        return 0;
    window.reset();
    SentMessage sent;
    sent.hwnd = hWnd;
    sent.message = Msg;
    sent.wParam = wParam;
    sent.lParam = lParam;
    sent.sender = t_queue.queue;
    PushSent(*target, &sent);
    uint32_t seen = own.arrivals.load(std::memory_order_relaxed);
    // Woken without the lock held, the receiver does not wake only to wait
    // for it.
    lock.unlock();
    target->wake.notify_one();
    target.reset();
    SpinUntil([&] {
        return sent.done.load(std::memory_order_acquire) || own.arrivals.load(std::memory_order_acquire) != seen;
    });
    if (sent.done.load(std::memory_order_acquire))
        return sent.result;
    lock.lock();
    // Handling what is sent to us meanwhile keeps two threads that send to
    // each other from waiting for ever.
    while (!sent.done.load(std::memory_order_acquire)) {
        if (own.firstSent)
            HandleOneSent(lock, own);
        else
            own.wake.wait(lock);
    }
    return sent.result;
}

LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? SendMessageA(item, Msg, wParam, lParam) : 0;
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (hWnd && !IsLocalHandle(hWnd))
        return RemotePost(hWnd, Msg, wParam, lParam);
    std::lock_guard<std::mutex> guard(WindowLock());
    if (!hWnd)
        return PostToQueue(&CurrentQueue(), nullptr, Msg, wParam, lParam);
    auto window = FindLiveWindow(hWnd);
    if (!window)
        return FALSE;
    return PostToQueue(QueueOfThread(window->threadId), hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    return PostToQueue(QueueOfThread(idThread), nullptr, Msg, wParam, lParam);
}

void WINAPI PostQuitMessage(int nExitCode)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    ThreadQueue& queue = CurrentQueue();
    queue.quitPosted = true;
    queue.quitCode = nExitCode;
    queue.arrivals.fetch_add(1, std::memory_order_release);
    queue.wake.notify_one();
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (!lpMsg)
        return -1;
    std::unique_lock<std::mutex> lock(WindowLock());
    ThreadQueue& queue = CurrentQueue();
    bool watched = false;
    for (;;) {
        if (queue.firstSent) {
            HandleOneSent(lock, queue);
            watched = false;
            continue;
        }
        if (TakeMessage(queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true))
            return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        if (!watched) {
            WatchForArrival(lock, queue);
            watched = true;
            continue;
        }
        queue.wake.wait(lock);
        watched = false;
    }
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (!lpMsg)
        return FALSE;
    std::unique_lock<std::mutex> lock(WindowLock());
    ThreadQueue& queue = CurrentQueue();
    while (queue.firstSent)
        HandleOneSent(lock, queue);
    return TakeMessage(queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE
                                                                                                       : FALSE;
}

BOOL WINAPI TranslateMessage(const MSG*)
{
    return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg)
{
    if (!lpMsg || !lpMsg->hwnd)
        return 0;
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        auto window = FindLiveWindow(lpMsg->hwnd);
        // Messages left for a window that has gone are dropped.
        if (!window || window->threadId != CurrentQueue().threadId)
            return 0;
        proc = window->windowProc;
    }
    return proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg) {
    case WM_SETTEXT:
        return StoreWindowText(hWnd, reinterpret_cast<const char*>(lParam)) ? TRUE : FALSE;
    case WM_GETTEXT: {
        char* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        std::lock_guard<std::mutex> guard(WindowLock());
        auto window = FindLiveWindow(hWnd);
        if (!window) {
            buffer[0] = '\0';
            return 0;
        }
        size_t count = std::min(window->text.size(), static_cast<size_t>(wParam - 1));
        std::memcpy(buffer, window->text.data(), count);
        buffer[count] = '\0';
        return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::mutex> guard(WindowLock());
        auto window = FindLiveWindow(hWnd);
        return window ? static_cast<LRESULT>(window->text.size()) : 0;
    }
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageA(hWnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(hWnd, &paint);
        EndPaint(hWnd, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
    case WM_ICONERASEBKGND:
        return TRUE;
    case WM_SETICON: {
        std::lock_guard<std::mutex> guard(WindowLock());
        auto window = FindLiveWindow(hWnd);
        if (!window)
            return 0;
        HICON& slot = wParam == ICON_BIG ? window->bigIcon : window->smallIcon;
        HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON: {
        std::lock_guard<std::mutex> guard(WindowLock());
        auto window = FindLiveWindow(hWnd);
        if (!window)
            return 0;
        if (wParam == ICON_BIG)
            return reinterpret_cast<LRESULT>(window->bigIcon);
        if (wParam == ICON_SMALL)
            return reinterpret_cast<LRESULT>(window->smallIcon);
        // ICON_SMALL2: the small icon, or the big one when there is none.
        return reinterpret_cast<LRESULT>(window->smallIcon ? window->smallIcon : window->bigIcon);
    }
    }
    return 0;
}
