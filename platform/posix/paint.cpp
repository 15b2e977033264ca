// Painting and icons of the headless window system: nothing is drawn, but
// painting validates the window and the last icon drawn is kept for tests.
#include "platform/posix/window.h"
#include "platform/posix/ui_seams.h"

#include <map>

namespace tolvane {
namespace {

// A device context is the window handle it paints, so DrawIcon can record
// where the icon went.
HDC DeviceContextOf(HWND hwnd)
{
    return reinterpret_cast<HDC>(hwnd);
}

HWND WindowOfDeviceContext(HDC hdc)
{
    return reinterpret_cast<HWND>(hdc);
}

// The address of a record is the HICON handed to callers. Records are never freed, so a handle
// stays valid until the process ends.
struct IconRecord {
    WORD group;
};

}  // namespace
}  // namespace tolvane

using namespace tolvane;

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName)
{
    if (!lpIconName || !IS_INTRESOURCE(lpIconName))
        return nullptr;
    WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(lpIconName));
    // The system's own icons exist without any resource.
    bool system = !hInstance && id >= 32512 && id <= 32518;
    if (!system && !FindResourceA(hInstance, lpIconName, RT_GROUP_ICON))
        return nullptr;
    static std::mutex lock;
    static auto* icons = new std::map<WORD, IconRecord*>;
    std::lock_guard<std::mutex> guard(lock);
    // The id alone is the key, so loading the same icon twice gives the same handle and handles
    // can be compared. A new id first appears here as a null entry.
    IconRecord*& icon = (*icons)[id];
    if (!icon)
        icon = new IconRecord{id};
    return reinterpret_cast<HICON>(icon);
}

int WINAPI GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXSCREEN:
        return 1024;
    case SM_CYSCREEN:
        return 768;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    }
    return 0;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    auto window = FindLiveWindow(hWnd);
    if (!window || !lpPaint)
        return nullptr;
    // A WM_PAINT taken from the queue has already cleared this, but one sent by UpdateWindow has
    // not; without this line the window would be asked to paint again.
    window->needsPaint = false;
    *lpPaint = PAINTSTRUCT{};
    lpPaint->hdc = DeviceContextOf(hWnd);
    lpPaint->rcPaint = RECT{0, 0, window->clientWidth, window->clientHeight};
    return lpPaint->hdc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint)
{
    return lpPaint && IsWindow(hWnd);
}

// Takes the context that BeginPaint returned, turns it back into its window and notes the icon
// there for TolvaneGetLastDrawnIcon. Only the latest icon is kept.
BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon)
{
    if (!hIcon)
        return FALSE;
    std::lock_guard<std::mutex> guard(WindowLock());
    auto window = FindLiveWindow(WindowOfDeviceContext(hDC));
    if (!window)
        return FALSE;
    window->iconDrawn = true;
    window->lastIconX = X;
    window->lastIconY = Y;
    window->lastIcon = hIcon;
    return TRUE;
}

// Marks the whole window, whatever rectangle is given; BeginPaint likewise reports the full client
// area.
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT*, BOOL)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    auto window = FindLiveWindow(hWnd);
    if (!window)
        return FALSE;
    window->needsPaint = true;
    if (ThreadQueue* queue = QueueOfThread(window->threadId)) {
        // The owning thread may be spinning on arrivals or asleep on wake, so both are signalled.
        // The flag is set first, under the same lock, so the thread finds the paint request when
        // it looks.
        queue->arrivals.fetch_add(1, std::memory_order_release);
        queue->wake.notify_all();
    }
    return TRUE;
}

// Paints at once, without waiting for the message loop, and only if a paint is pending. The inner
// block drops the window lock before SendMessageA, which takes the same non-recursive mutex and
// would otherwise deadlock.
BOOL WINAPI UpdateWindow(HWND hWnd)
{
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        auto window = FindLiveWindow(hWnd);
        if (!window)
            return FALSE;
        if (!window->needsPaint)
            return TRUE;
    }
    SendMessageA(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

// Either output may be null. When nothing has been drawn yet, FALSE is returned and both are left
// untouched.
BOOL TolvaneGetLastDrawnIcon(HWND hwnd, POINT* position, HICON* icon)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    auto window = FindLiveWindow(hwnd);
    if (!window || !window->iconDrawn)
        return FALSE;
    if (position)
        *position = POINT{window->lastIconX, window->lastIconY};
    if (icon)
        *icon = window->lastIcon;
    return TRUE;
}
