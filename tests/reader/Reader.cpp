// The test reader: stands in for Quillo.exe in the tests of both builds. It
// opens one top-level window titled "Tolvane " + its version text, the way the
// real reader announces itself to the updater, and writes what happens to it
// into "reader.log" beside its executable:
//
//   start <version> <pid>   when its window exists
//   failed <version> (error <code>)   when it could not make its window
//   held <version>          when it ignored a WM_QUIT (see below)
//   quit <version>          when its message loop has ended
//
// The version text is its whole command-line tail, formed by the updater's
// own rule, so a reader started with the same command line as the updater
// carries the very title the updater looks for. With a file "reader.hold"
// beside the executable it ignores WM_QUIT and ends only when its window is
// closed, so a test can keep its executable in use. With a file
// "reader.slow" it takes two seconds to end after its loop, as a reader that
// saves its state does, so a test can see whether the updater waits for it.
// With a file "reader.parent" it appends to that file, at its start, the
// line "<its pid> <parent's pid> <parent's program>" (the Windows build only),
// so a test can see who started it.
#include "platform/system.h"
#include "tests/reader/Parent.h"

#include <stdio.h>

#include <string>

namespace {

const char kLogName[] = "reader.log";
const char kHoldName[] = "reader.hold";
const char kSlowName[] = "reader.slow";
const char kParentName[] = "reader.parent";
const DWORD kSlowQuitMs = 2000;
const char kClassName[] = "TolvaneTestReader";

bool g_bWindowDestroyed = false;

std::string ModuleDirectory()
{
    char path[MAX_PATH] = "";
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    if (length >= sizeof path)
        length = sizeof path - 1;
    path[length] = '\0';
    size_t end = 0;
    for (size_t i = 0; i < length; ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < length)
            ++i;
        else if (path[i] == '\\')
            end = i + 1;
    }
    return std::string(path, end);
}

// The program name ends at its closing quote or at the first blank; the
// bytes up to 0x20 after it are skipped, and the rest is taken whole. Bytes
// are compared unsigned so that double-byte text is never taken for a blank.
std::string CommandLineTail()
{
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(GetCommandLineA());
    if (*cursor == '"') {
        ++cursor;
        while (*cursor != '\0' && *cursor != '"')
            ++cursor;
        if (*cursor == '"')
            ++cursor;
    } else {
        while (*cursor > ' ')
            ++cursor;
    }
    while (*cursor != '\0' && *cursor <= ' ')
        ++cursor;
    return reinterpret_cast<const char*>(cursor);
}

void AppendLog(const std::string& line, const char* name = kLogName)
{
    std::string path = ModuleDirectory() + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    SetFilePointer(file, 0, NULL, FILE_END);
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, NULL);
    CloseHandle(file);
}

LRESULT CALLBACK ReaderWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        g_bWindowDestroyed = true;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    // Looked up first, while a parent that starts us and ends is still there.
    if (GetFileAttributesA((ModuleDirectory() + kParentName).c_str()) != INVALID_FILE_ATTRIBUTES)
        AppendLog(std::to_string(GetCurrentProcessId()) + " " + ParentProcess(), kParentName);
    // mingw's lpCmdLine mistakes bytes of 0x80 and above for blanks, so the
    // tail is taken from the full command line instead.
    std::string version = CommandLineTail();
    bool holdOpen = GetFileAttributesA((ModuleDirectory() + kHoldName).c_str()) != INVALID_FILE_ATTRIBUTES;

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ReaderWindowProc;
    windowClass.hInstance = hInstance;
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);
    std::string title = "Tolvane " + version;
    HWND window = CreateWindowExA(0, kClassName, title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 320, 120, NULL, NULL, hInstance, NULL);
    if (window == NULL) {
        AppendLog("failed " + version + " (error " + std::to_string(GetLastError()) + ")");
        return 1;
    }
    AppendLog("start " + version + " " + std::to_string(GetCurrentProcessId()));

    MSG message;
    for (;;) {
        BOOL result = GetMessageA(&message, NULL, 0, 0);
        if (result == -1)
            break;
        if (result == 0) {
            if (!holdOpen || g_bWindowDestroyed)
                break;
            AppendLog("held " + version);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    AppendLog("quit " + version);
    if (GetFileAttributesA((ModuleDirectory() + kSlowName).c_str()) != INVALID_FILE_ATTRIBUTES)
        Sleep(kSlowQuitMs);
    return 0;
}
