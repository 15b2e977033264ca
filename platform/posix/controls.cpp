// The control classes the dialog uses: "Static" and "Button" (texts only) and
// the common-controls progress bar, registered by InitCommonControlsEx.
#include "platform/posix/window.h"

#include <algorithm>

namespace tolvane {
namespace {

int Clamp(int value, int low, int high)
{
    // A range given upside down still bounds the position between its ends.
    if (low > high)
        std::swap(low, high);
    return std::min(std::max(value, low), high);
}

LRESULT PackRange(const Window& bar)
{
    return static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(bar.progressLow, bar.progressHigh)));
}

// Applies one progress-bar message to the bar's state; false when it is not
// one. Called with the lock held.
bool ApplyProgressMessage(Window& bar, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case PBM_SETRANGE:
        *result = PackRange(bar);
        bar.progressLow = LOWORD(lParam);
        bar.progressHigh = HIWORD(lParam);
        break;
    case PBM_SETRANGE32:
        *result = PackRange(bar);
        bar.progressLow = static_cast<int>(wParam);
        bar.progressHigh = static_cast<int>(lParam);
        break;
    case PBM_SETPOS:
        *result = bar.progressPos;
        bar.progressPos = static_cast<int>(wParam);
        break;
    case PBM_DELTAPOS:
        *result = bar.progressPos;
        bar.progressPos += static_cast<int>(wParam);
        break;
    case PBM_SETSTEP:
        *result = bar.progressStep;
        bar.progressStep = static_cast<int>(wParam);
        break;
    case PBM_STEPIT:
        *result = bar.progressPos;
        bar.progressPos += bar.progressStep;
        // Stepping past the end starts again from the beginning.
        if (bar.progressPos > bar.progressHigh)
            bar.progressPos = bar.progressLow;
        break;
    case PBM_GETPOS:
        *result = bar.progressPos;
        return true;
    case PBM_GETRANGE: {
        auto* range = reinterpret_cast<PBRANGE*>(lParam);
        if (range) {
            range->iLow = bar.progressLow;
            range->iHigh = bar.progressHigh;
        }
        *result = wParam ? bar.progressLow : bar.progressHigh;
        return true;
    }
    default:
        return false;
    }
    bar.progressPos = Clamp(bar.progressPos, bar.progressLow, bar.progressHigh);
    return true;
}

}  // namespace

LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK ButtonWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == BM_CLICK) {
        HWND parent = GetParent(hwnd);
        if (parent)
            SendMessageA(parent, WM_COMMAND, static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(GetDlgCtrlID(hwnd), 0))), reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK ProgressWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    bool handled;
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        auto bar = FindLiveWindow(hwnd);
        if (!bar)
            return 0;
        int low = bar->progressLow;
        int high = bar->progressHigh;
        int pos = bar->progressPos;
        handled = ApplyProgressMessage(*bar, message, wParam, lParam, &result);
        changed = low != bar->progressLow || high != bar->progressHigh || pos != bar->progressPos;
    }
    if (changed)
        NotifyWindowChanged(hwnd);
    return handled ? result : DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace tolvane

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce)
{
    if (!picce || picce->dwSize != sizeof(INITCOMMONCONTROLSEX))
        return FALSE;
    if (picce->dwICC & ICC_PROGRESS_CLASS)
        tolvane::RegisterBuiltInClass(PROGRESS_CLASSA, tolvane::ProgressWindowProc);
    return TRUE;
}
