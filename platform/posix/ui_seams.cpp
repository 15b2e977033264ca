// Seams of the window system that are not tied to one service.
#include "platform/posix/ui_seams.h"
#include "platform/posix/window.h"

// Both readers find the window and copy its dialog data under one hold of the window lock; on
// FALSE the caller's output stays untouched.
BOOL TolvaneGetDialogFont(HWND hwnd, TolvaneDialogFont* font)
{
    std::lock_guard<std::mutex> guard(tolvane::WindowLock());
    auto window = tolvane::FindLiveWindow(hwnd);
    if (!window || !window->hasDialogFont || !font)
        return FALSE;
    *font = window->dialogFont;
    return TRUE;
}

BOOL TolvaneGetDialogUnitRect(HWND hwnd, RECT* rect)
{
    std::lock_guard<std::mutex> guard(tolvane::WindowLock());
    auto window = tolvane::FindLiveWindow(hwnd);
    // The window test must come first, since hasDialogUnits is read through it.
    if (!window || !window->hasDialogUnits || !rect)
        return FALSE;
    *rect = window->dialogUnits;
    return TRUE;
}
