// Windows of the headless window system: the window table, classes, creation
// and destruction, texts, IDs, styles, sizes and lookup.
#include "platform/posix/window.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <pthread.h>
#include <strings.h>
#include <unistd.h>

namespace tolvane {
namespace {

static_assert(sizeof(void*) == 8, "window handles carry the process id in their upper 32 bits");

struct ClassEntry {
    std::string name;
    WNDPROC proc;
};

// Keyed by serial, which grows with each creation, so walking the map meets the oldest windows
// first. The table is allocated once and never freed, so threads that end while the program shuts
// down can still use it. Callers hold WindowLock().
std::map<uint32_t, std::shared_ptr<Window>>& WindowTable()
{
    static auto* table = new std::map<uint32_t, std::shared_ptr<Window>>;
    return *table;
}

// Holds the three initial classes from its first use; later ones are appended and nothing is taken
// out. Callers hold WindowLock().
std::vector<ClassEntry>& ClassTable()
{
    static auto* classes = new std::vector<ClassEntry>{
        {"#32770", DialogWindowProc}, {"Button", ButtonWindowProc}, {"Static", StaticWindowProc}};
    return *classes;
}

std::atomic<uint32_t> g_nextSerial{1};
// Read without the lock: every progress step of the bar looks at it.
std::atomic<WindowChangeObserver> g_observer{nullptr};

// Every handle lookup compares process ids, and getpid() is a system call, so
// the id is kept; a forked child is another process and reads its own.
std::atomic<DWORD> g_processId{0};

// Runs at start-up and in a forked child. From then on the handles a child inherited count as
// foreign there, because they carry the parent's id.
void RememberProcessId()
{
    g_processId.store(static_cast<DWORD>(getpid()), std::memory_order_relaxed);
}

// Set up while the program starts, before it can fork from another thread.
const bool g_processIdKept = [] {
    RememberProcessId();
    // The third argument is the handler that runs in the child; the parent needs none, since its
    // id stays the same.
    pthread_atfork(nullptr, nullptr, RememberProcessId);
    return true;
}();

uint32_t SerialOfHandle(HWND hwnd)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd) & 0xFFFFFFFFu);
}

// Process 0x1234 and serial 5 give the handle 0x0000123400000005. ProcessOfHandle and
// SerialOfHandle take the two halves apart again.
HWND MakeHandle(uint32_t serial)
{
    uint64_t value = (static_cast<uint64_t>(CurrentProcessId()) << 32) | serial;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

// Both tests count: an owned window has no parent and is top-level, while a WS_CHILD window
// created without a parent is not.
bool IsTopLevel(const Window& window)
{
    return window.parent == nullptr && (window.style & WS_CHILD) == 0;
}

// Keeps the cross-process directory in step with a top-level window's title.
void UpdateRemoteEntry(const std::shared_ptr<Window>& window)
{
    if (!IsTopLevel(*window))
        return;
    // Callers hold WindowLock() and change alive or text before they call. A live titled window is
    // registered again on each call, which carries a new title over; one that died or lost its
    // title is withdrawn once, since the flag is cleared with it.
    if (window->alive && !window->text.empty()) {
        window->registeredRemotely = true;
        RemoteRegister(window->handle, window->threadId, window->className, window->text);
    } else if (window->registeredRemotely) {
        window->registeredRemotely = false;
        RemoteUnregister(window->handle);
    }
}

// The returned pointer keeps the object in memory even if the window is destroyed after the lock
// is released. The lock is not recursive, so code that already holds it calls FindLiveWindow
// directly.
std::shared_ptr<Window> LockedFind(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    return FindLiveWindow(hwnd);
}

// The screen position of a window's client area.
void ClientOrigin(const Window& window, int* x, int* y)
{
    int originX = window.x;
    int originY = window.y;
    if (IsTopLevel(window)) {
        // A captioned window at (100, 50) has its client area at (103, 71), and a child at (10,
        // 20) in it then comes out at (113, 91).
        if (window.style & WS_CAPTION) {
            originX += kFrameWidth;
            originY += kFrameWidth + kCaptionHeight;
        }
    } else if (auto parent = FindLiveWindow(window.parent)) {
        // The recursion climbs to the top-level window with the lock held by the first caller.
        // When the parent no longer resolves, the position stays relative.
        int parentX = 0;
        int parentY = 0;
        ClientOrigin(*parent, &parentX, &parentY);
        originX += parentX;
        originY += parentY;
    }
    *x = originX;
    *y = originY;
}

}  // namespace

// Created on first use, so static constructors in other files can take it, and never destroyed. It
// is a plain mutex: taking it twice on one thread would deadlock, which is why messages and
// observers are called after it is released.
std::mutex& WindowLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

DWORD CurrentProcessId()
{
    DWORD id = g_processId.load(std::memory_order_relaxed);
    // Static constructors of other files may run before this file's.
    return id != 0 ? id : static_cast<DWORD>(getpid());
}

DWORD ProcessOfHandle(HWND hwnd)
{
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(hwnd) >> 32);
}

bool IsLocalHandle(HWND hwnd)
{
    return hwnd != nullptr && ProcessOfHandle(hwnd) == CurrentProcessId();
}

std::shared_ptr<Window> FindLiveWindow(HWND hwnd)
{
    // The process check has to come first, because the table is keyed by serial alone: a foreign
    // handle with the same lower half would otherwise find a local window.
    if (!IsLocalHandle(hwnd))
        return nullptr;
    auto& table = WindowTable();
    auto found = table.find(SerialOfHandle(hwnd));
    if (found == table.end() || !found->second->alive)
        return nullptr;
    return found->second;
}

std::vector<std::shared_ptr<Window>> AllLiveWindows()
{
    // The copy holds a reference to each window, so the objects outlast a change to the table.
    // Order is oldest first.
    std::vector<std::shared_ptr<Window>> windows;
    for (auto& entry : WindowTable())
        if (entry.second->alive)
            windows.push_back(entry.second);
    return windows;
}

Window* FindWindowToPaint(DWORD threadId, HWND filter, bool (*accept)(HWND filter, HWND hwnd))
{
    // The raw pointer is good only while the caller keeps the lock. accept runs under that lock
    // too, so it must not take it.
    for (auto& entry : WindowTable()) {
        Window& window = *entry.second;
        if (window.alive && window.needsPaint && window.threadId == threadId &&
            (!accept || accept(filter, window.handle)))
            return &window;
    }
    return nullptr;
}

void ForgetWindow(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    auto window = FindLiveWindow(hwnd);
    if (!window)
        return;
    // Cleared before the directory is updated, as a window still alive would be registered again
    // instead of withdrawn. The parent's list of children is left as it is; GetDlgItem resolves
    // each handle and skips the dead ones.
    window->alive = false;
    UpdateRemoteEntry(window);
    WindowTable().erase(SerialOfHandle(hwnd));
}

bool StoreWindowText(HWND hwnd, const char* text)
{
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        auto window = FindLiveWindow(hwnd);
        if (!window)
            return false;
        // A null text is stored as an empty one, which also takes a top-level window out of the
        // directory.
        window->text = text ? text : "";
        UpdateRemoteEntry(window);
    }
    // Told only after the lock is released, so the observer is free to call window operations that
    // take it.
    NotifyWindowChanged(hwnd);
    return true;
}

// Compares names without regard to letter case and hands back the spelling used at registration,
// which is what GetClassNameA later reports. registeredName may be null and is left alone when no
// class matches. Callers hold WindowLock().
WNDPROC FindClassProc(const std::string& className, std::string* registeredName)
{
    for (auto& entry : ClassTable()) {
        if (strcasecmp(entry.name.c_str(), className.c_str()) == 0) {
            if (registeredName)
                *registeredName = entry.name;
            return entry.proc;
        }
    }
    return nullptr;
}

void RegisterBuiltInClass(const char* name, WNDPROC proc)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    // The first registration of a name wins, so calling this again for the same class changes
    // nothing.
    if (!FindClassProc(name, nullptr))
        ClassTable().push_back({name, proc});
}

void SetWindowChangeObserver(WindowChangeObserver observer)
{
    g_observer.store(observer);
}

void NotifyWindowChanged(HWND hwnd)
{
    // Read once into a local, so that another thread clearing the observer between the test and
    // the call cannot lead to a call through null.
    WindowChangeObserver observer = g_observer.load();
    if (observer)
        observer(hwnd);
}

int DialogUnitsToPixelsX(int units)
{
    // Rounds halves away from zero, as MulDiv does: 7 units are 10.5 pixels, computed as (84 + 4)
    // / 8 = 11, and -7 units give -11. The wider type keeps the product from overflowing an int.
    return static_cast<int>((static_cast<long long>(units) * kDialogBaseUnitX * 2 + (units >= 0 ? 4 : -4)) / 8);
}

int DialogUnitsToPixelsY(int units)
{
    // The same rounding with 1.5 pixels to the unit: 5 units give (120 + 8) / 16 = 8.
    return static_cast<int>((static_cast<long long>(units) * kDialogBaseUnitY * 2 + (units >= 0 ? 8 : -8)) / 16);
}

HWND CreateWindowInternal(DWORD exStyle, const std::string& className, const std::string& text, DWORD style,
                          int x, int y, int width, int height, HWND parent, int id)
{
    HWND handle;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        std::string registeredName;
        WNDPROC proc = FindClassProc(className, &registeredName);
        if (!proc)
            return nullptr;
        std::shared_ptr<Window> parentWindow;
        if (parent) {
            // The parent or owner must be a live window of this process; a foreign or dead handle
            // makes the creation fail before anything is stored.
            parentWindow = FindLiveWindow(parent);
            if (!parentWindow)
                return nullptr;
        }
        auto window = std::make_shared<Window>();
        uint32_t serial = g_nextSerial.fetch_add(1);
        handle = MakeHandle(serial);
        window->handle = handle;
        // CurrentQueue() creates the thread's queue if need be, so the new window's owner has a
        // queue for its messages.
        window->threadId = CurrentQueue().threadId;
        window->className = registeredName;
        window->windowProc = proc;
        window->text = text;
        window->style = style;
        window->exStyle = exStyle;
        window->x = x;
        window->y = y;
        // The size given is stored as the client size, without taking off a frame; GetWindowRect
        // therefore reports a captioned window 6 pixels wider and 24 higher than asked. Negative
        // sizes become 0.
        window->clientWidth = std::max(0, width);
        window->clientHeight = std::max(0, height);
        window->needsPaint = (style & WS_VISIBLE) != 0;
        // The style decides what the parent argument means: parent for a child, owner for any
        // other window. The id is kept for children only.
        if (style & WS_CHILD) {
            window->parent = parent;
            window->id = id;
            if (parentWindow)
                parentWindow->children.push_back(handle);
        } else {
            window->owner = parent;
        }
        // Entered before WM_CREATE is sent, so that the procedure can already use its own handle
        // in lookups.
        WindowTable()[serial] = window;
        UpdateRemoteEntry(window);
    }
    // Sent without the lock, so the procedure may create children or set texts. A refusal goes
    // through DestroyWindow, which sends the closing messages and removes the window from the
    // table and from its parent's list.
    if (SendMessageA(handle, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    NotifyWindowChanged(handle);
    return handle;
}

}  // namespace tolvane

using namespace tolvane;

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass)
{
    // Only the name and the procedure are kept from the structure. A missing one of these, or a
    // name already registered in any letter case, gives 0.
    if (!lpWndClass || !lpWndClass->lpszClassName || !lpWndClass->lpfnWndProc)
        return 0;
    std::lock_guard<std::mutex> guard(WindowLock());
    if (FindClassProc(lpWndClass->lpszClassName, nullptr))
        return 0;
    auto& classes = ClassTable();
    classes.push_back({lpWndClass->lpszClassName, lpWndClass->lpfnWndProc});
    // The value is the entry's one-based place in the table on top of 0xC000: the first class
    // after the three initial ones gets 0xC004. It cannot be used to create a window, since
    // CreateWindowExA takes names only.
    return static_cast<ATOM>(0xC000 + classes.size());
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE, LPVOID)
{
    // A class given as an atom is a small number in place of a pointer and must not be read as a
    // string.
    if (!lpClassName || IS_INTRESOURCE(lpClassName))
        return nullptr;
    // A plain window without a size gets a usual default one.
    if (X == CW_USEDEFAULT)
        X = Y = 0;
    // The width decides for both: when it is the default, the height passed is replaced too.
    if (nWidth == CW_USEDEFAULT) {
        nWidth = 400;
        nHeight = 300;
    }
    // For a child window the menu argument carries the control's id.
    int id = static_cast<int>(reinterpret_cast<intptr_t>(hMenu));
    return CreateWindowInternal(dwExStyle, lpClassName, lpWindowName ? lpWindowName : "", dwStyle, X, Y, nWidth,
                                nHeight, hWndParent, id);
}

BOOL WINAPI IsWindow(HWND hWnd)
{
    // Handles of other processes are looked up in the window directory, since the table knows only
    // this process's windows.
    if (hWnd && !IsLocalHandle(hWnd))
        return RemoteIsWindow(hWnd, nullptr);
    return LockedFind(hWnd) != nullptr;
}

BOOL WINAPI DestroyWindow(HWND hWnd)
{
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        auto window = FindLiveWindow(hWnd);
        // As on Windows, only the owning thread may destroy a window.
        if (!window || window->destroying || window->threadId != CurrentQueue().threadId)
            return FALSE;
        // Set before any message goes out, so a procedure that calls DestroyWindow on itself while
        // it handles WM_DESTROY gets FALSE instead of starting a second round.
        window->destroying = true;
        children = window->children;
    }
    SendMessageA(hWnd, WM_DESTROY, 0, 0);
    // Works on the copy taken above, because each child removes itself from the parent's list. The
    // parent hears WM_DESTROY while its children still exist and WM_NCDESTROY after this loop.
    for (HWND child : children)
        DestroyWindow(child);
    SendMessageA(hWnd, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        // Looked up again because the lock was free while the procedures ran, and the window may
        // have been removed in the meantime; it is gone either way, so that counts as success.
        auto window = FindLiveWindow(hWnd);
        if (!window)
            return TRUE;
        window->alive = false;
        UpdateRemoteEntry(window);
        if (auto parent = FindLiveWindow(window->parent)) {
            auto& siblings = parent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), hWnd), siblings.end());
        }
        WindowTable().erase(SerialOfHandle(hWnd));
    }
    // The observer gets a handle that no longer resolves and can tell from this that the window
    // has gone.
    NotifyWindowChanged(hWnd);
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    bool wasVisible;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        auto window = FindLiveWindow(hWnd);
        if (!window)
            return FALSE;
        wasVisible = (window->style & WS_VISIBLE) != 0;
        switch (nCmdShow) {
        case SW_HIDE:
            window->style &= ~WS_VISIBLE;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            window->iconic = true;
            window->style |= WS_VISIBLE | WS_MINIMIZE;
            break;
        // Any other command shows the window restored; no maximized state is kept.
        default:
            window->iconic = false;
            window->style = (window->style | WS_VISIBLE) & ~WS_MINIMIZE;
            break;
        }
        // Each show asks for a new paint, and hiding drops a pending one, so FindWindowToPaint
        // passes over hidden windows.
        window->needsPaint = (window->style & WS_VISIBLE) != 0;
    }
    UpdateWindow(hWnd);
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI IsIconic(HWND hWnd)
{
    auto window = LockedFind(hWnd);
    return window && window->iconic;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable)
{
    bool wasDisabled;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        auto window = FindLiveWindow(hWnd);
        if (!window)
            return FALSE;
        wasDisabled = (window->style & WS_DISABLED) != 0;
        if (bEnable)
            window->style &= ~WS_DISABLED;
        else
            window->style |= WS_DISABLED;
    }
    // Sent only when the state changes: enabling a disabled window compares true with false and
    // sends, enabling an enabled one compares false with false and does not. The result is the
    // earlier disabled state, not success.
    if (wasDisabled != !bEnable)
        SendMessageA(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd)
{
    auto window = LockedFind(hWnd);
    return window && (window->style & WS_DISABLED) == 0;
}

HWND WINAPI GetParent(HWND hWnd)
{
    auto window = LockedFind(hWnd);
    if (!window)
        return nullptr;
    // A top-level window answers with its owner, which may be null as well.
    return window->parent ? window->parent : window->owner;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    auto window = FindLiveWindow(hDlg);
    if (!window)
        return nullptr;
    // Searches direct children only, in order of creation, so the first one wins when an id is
    // used twice.
    for (HWND childHandle : window->children) {
        auto child = FindLiveWindow(childHandle);
        if (child && child->id == nIDDlgItem)
            return childHandle;
    }
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hWnd)
{
    auto window = LockedFind(hWnd);
    // A top-level window created here has id 0 too, so 0 does not tell it from a dead one.
    return window ? window->id : 0;
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString)
{
    if (!LockedFind(hWnd))
        return FALSE;
    // Goes through the window procedure instead of storing the text directly, so a procedure that
    // replaced the original one sees the change.
    return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
{
    if (!lpString || nMaxCount <= 0)
        return 0;
    // Emptied first, so a caller that ignores the result still finds a terminated string when the
    // window is gone.
    lpString[0] = '\0';
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        auto window = FindLiveWindow(hWnd);
        if (!window)
            return 0;
        // Other threads read the stored text, as Windows does for windows of
        // other processes, so a reader never waits on a busy thread.
        if (window->threadId != CurrentQueue().threadId) {
            // One place is kept for the terminator: with room for 5, a text of 6 characters is cut
            // to 4, and 4 is returned.
            size_t count = std::min(window->text.size(), static_cast<size_t>(nMaxCount - 1));
            std::memcpy(lpString, window->text.data(), count);
            lpString[count] = '\0';
            return static_cast<int>(count);
        }
    }
    // The owning thread asks its procedure, which needs the lock released by now.
    return static_cast<int>(SendMessageA(hWnd, WM_GETTEXT, nMaxCount, reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLengthA(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    auto window = FindLiveWindow(hWnd);
    // Taken from the stored text without WM_GETTEXT, so a procedure that answers that message with
    // its own text is not consulted.
    return window ? static_cast<int>(window->text.size()) : 0;
}

BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString)
{
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? SetWindowTextA(item, lpString) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int nMaxCount)
{
    if (lpString && nMaxCount > 0)
        lpString[0] = '\0';
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    if (!item)
        return 0;
    // Sent as a message even to a control of another thread, where GetWindowTextA would read the
    // stored text without waiting.
    return static_cast<UINT>(SendMessageA(item, WM_GETTEXT, nMaxCount, reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount)
{
    if (!lpClassName || nMaxCount <= 0)
        return 0;
    lpClassName[0] = '\0';
    auto window = LockedFind(hWnd);
    if (!window)
        return 0;
    size_t count = std::min(window->className.size(), static_cast<size_t>(nMaxCount - 1));
    std::memcpy(lpClassName, window->className.data(), count);
    lpClassName[count] = '\0';
    return static_cast<int>(count);
}

LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex)
{
    // Narrows the value to a LONG; procedures and pointers kept as user data need
    // GetWindowLongPtrA.
    return static_cast<LONG>(GetWindowLongPtrA(hWnd, nIndex));
}

// Index -4 is GWLP_WNDPROC, and 8 and 16 are the dialog's DWLP_DLGPROC and
// DWLP_USER slots, which the interface header does not name.
LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    auto window = FindLiveWindow(hWnd);
    if (!window)
        return 0;
    switch (nIndex) {
    case GWL_STYLE:
        return static_cast<LONG>(window->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(window->exStyle);
    case GWL_ID:
        return window->id;
    case GWLP_USERDATA:
        return window->userData;
    case -4:
        return reinterpret_cast<LONG_PTR>(window->windowProc);
    }
    // These slots exist only for dialogs; for other windows the same indexes read as 0, like an
    // unknown index.
    if (window->isDialog) {
        switch (nIndex) {
        case DWLP_MSGRESULT:
            return window->dialogMessageResult;
        case 8:
            return reinterpret_cast<LONG_PTR>(window->dialogProc);
        case 16:
            return window->dialogUser;
        }
    }
    return 0;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    auto window = FindLiveWindow(hWnd);
    if (!window)
        return 0;
    // Values are stored as they are: a new style sends no message and requests no paint. A result
    // of 0 can mean a failure or an earlier value of 0.
    LONG_PTR previous = 0;
    switch (nIndex) {
    case GWL_STYLE:
        previous = static_cast<LONG>(window->style);
        window->style = static_cast<DWORD>(dwNewLong);
        return previous;
    case GWL_EXSTYLE:
        previous = static_cast<LONG>(window->exStyle);
        window->exStyle = static_cast<DWORD>(dwNewLong);
        return previous;
    case GWL_ID:
        previous = window->id;
        window->id = static_cast<int>(dwNewLong);
        return previous;
    case GWLP_USERDATA:
        previous = window->userData;
        window->userData = dwNewLong;
        return previous;
    case -4:
        // A null procedure is refused, so a window keeps one that can be called.
        if (!dwNewLong)
            return 0;
        previous = reinterpret_cast<LONG_PTR>(window->windowProc);
        window->windowProc = reinterpret_cast<WNDPROC>(dwNewLong);
        return previous;
    }
    if (window->isDialog) {
        switch (nIndex) {
        case DWLP_MSGRESULT:
            previous = window->dialogMessageResult;
            window->dialogMessageResult = dwNewLong;
            return previous;
        case 8:
            previous = reinterpret_cast<LONG_PTR>(window->dialogProc);
            window->dialogProc = reinterpret_cast<DLGPROC>(dwNewLong);
            return previous;
        case 16:
            previous = window->dialogUser;
            window->dialogUser = dwNewLong;
            return previous;
        }
    }
    return 0;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId)
{
    if (lpdwProcessId)
        *lpdwProcessId = 0;
    if (hWnd && !IsLocalHandle(hWnd)) {
        // For a foreign window the directory supplies the thread id, while the process id is read
        // from the handle itself.
        DWORD threadId = 0;
        if (!RemoteIsWindow(hWnd, &threadId))
            return 0;
        if (lpdwProcessId)
            *lpdwProcessId = ProcessOfHandle(hWnd);
        return threadId;
    }
    auto window = LockedFind(hWnd);
    if (!window)
        return 0;
    if (lpdwProcessId)
        *lpdwProcessId = CurrentProcessId();
    return window->threadId;
}

HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName)
{
    if (lpClassName && IS_INTRESOURCE(lpClassName))
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        // This process's windows come first, the oldest match winning. A null class or title
        // matches anything; the class ignores letter case, the title must be equal in full.
        for (auto& window : AllLiveWindows()) {
            if (!IsTopLevel(*window))
                continue;
            if (lpClassName && strcasecmp(window->className.c_str(), lpClassName) != 0)
                continue;
            if (lpWindowName && window->text != lpWindowName)
                continue;
            return window->handle;
        }
    }
    return RemoteFind(lpClassName, lpWindowName);
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect)
{
    if (!lpRect)
        return FALSE;
    std::lock_guard<std::mutex> guard(WindowLock());
    auto window = FindLiveWindow(hWnd);
    if (!window)
        return FALSE;
    // A bordered control of 100 x 20 has a client area of 98 x 18. Top-level windows are left out
    // because WS_CAPTION includes the WS_BORDER bit and their stored size already excludes the
    // frame.
    int inset = (window->style & WS_BORDER) && !IsTopLevel(*window) ? 1 : 0;
    lpRect->left = 0;
    lpRect->top = 0;
    lpRect->right = std::max(0, window->clientWidth - 2 * inset);
    lpRect->bottom = std::max(0, window->clientHeight - 2 * inset);
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    if (!lpRect)
        return FALSE;
    std::lock_guard<std::mutex> guard(WindowLock());
    auto window = FindLiveWindow(hWnd);
    if (!window)
        return FALSE;
    if (IsTopLevel(*window)) {
        // With a caption, a window at (100, 50) with a client area of 200 x 100 ends at (306,
        // 174).
        int frame = (window->style & WS_CAPTION) ? kFrameWidth : 0;
        int caption = (window->style & WS_CAPTION) ? kCaptionHeight : 0;
        lpRect->left = window->x;
        lpRect->top = window->y;
        lpRect->right = window->x + window->clientWidth + 2 * frame;
        lpRect->bottom = window->y + window->clientHeight + 2 * frame + caption;
        return TRUE;
    }
    // A child's stored size is its outer size, border included, so nothing is added here.
    int x = 0;
    int y = 0;
    ClientOrigin(*window, &x, &y);
    lpRect->left = x;
    lpRect->top = y;
    lpRect->right = x + window->clientWidth;
    lpRect->bottom = y + window->clientHeight;
    return TRUE;
}
