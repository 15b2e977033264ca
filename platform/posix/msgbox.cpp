// Message boxes: modal on the calling thread, answered by a test hook, by the
// person at the terminal, or at once with the default button. A box answered
// at once because input has ended also closes the dialog, which nobody could
// close otherwise, so that a scripted run always ends.
#include "platform/posix/terminal.h"
#include "platform/posix/ui_seams.h"
#include "platform/posix/window.h"

#include <atomic>

namespace {

std::atomic<TolvaneMessageBoxHook> g_hook{nullptr};

std::mutex& ShownLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<TolvaneShownMessageBox>& Shown()
{
    static auto* shown = new std::vector<TolvaneShownMessageBox>;
    return *shown;
}

// The button that Enter presses.
int DefaultAnswer(UINT type)
{
    switch (type & 0x0F) {
    case MB_OKCANCEL:
        return IDOK;
    case 2:
        return IDABORT;
    case 3:
    case MB_YESNO:
        return IDYES;
    case 5:
        return IDRETRY;
    }
    return IDOK;
}

// The answer of a box that WM_QUIT closes: what Escape would give.
int QuitAnswer(UINT type)
{
    switch (type & 0x0F) {
    case MB_OKCANCEL:
    case 3:
    case 5:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case 2:
        return IDABORT;
    }
    return IDOK;
}

// Runs the box's modal loop for up to timeoutMs: sent messages, then posted
// ones. Returns false when WM_QUIT arrived; it is posted again for the loop
// outside the box.
bool RunModalLoopFor(DWORD timeoutMs)
{
    tolvane::WaitForQueue(timeoutMs);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
}

int AskPerson(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    TolvaneMessageBoxHook hook = g_hook.load();
    if (hook) {
        for (;;) {
            int answer = hook(owner, text, caption, type);
            if (answer != 0)
                return answer;
            if (!RunModalLoopFor(10))
                return QuitAnswer(type);
        }
    }
    if (TolvaneTerminalModeActive()) {
        if (TolvaneTerminalShowMessageBox(text, caption)) {
            while (!TolvaneTerminalPollAnswer(0)) {
                if (!RunModalLoopFor(50))
                    return QuitAnswer(type);
            }
        } else if (TolvaneTerminalInputEnded()) {
            TolvaneTerminalCloseDialog();
        }
    }
    return DefaultAnswer(type);
}

}  // namespace

void TolvaneSetMessageBoxHook(TolvaneMessageBoxHook hook)
{
    g_hook.store(hook);
}

std::vector<TolvaneShownMessageBox> TolvaneShownMessageBoxes()
{
    std::lock_guard<std::mutex> guard(ShownLock());
    return Shown();
}

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    const char* text = lpText ? lpText : "";
    // Windows captions a box without one "Error".
    const char* caption = lpCaption ? lpCaption : "Error";
    {
        std::lock_guard<std::mutex> guard(ShownLock());
        Shown().push_back(TolvaneShownMessageBox{hWnd, text, caption, uType});
    }
    bool disabledOwner = hWnd && IsWindowEnabled(hWnd);
    if (disabledOwner)
        EnableWindow(hWnd, FALSE);
    int answer = AskPerson(hWnd, text, caption, uType);
    if (disabledOwner)
        EnableWindow(hWnd, TRUE);
    return answer;
}
