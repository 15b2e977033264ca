// The test driver: a console program run under Wine beside Update.exe that
// looks at the updater's windows and answers them as a person would. Every
// title and text on its command line is UTF-8 (so the test scripts stay
// readable) and is turned into code page 936 here, the code page of the
// windows it looks at. What it prints is the raw code page 936 bytes.
//
//   driver wait <title> [ms]         wait for a top-level window with this title
//   driver gone <title> [ms]         wait until no such window is left
//   driver count <title>             print how many top-level windows have it
//   driver text <title> <id>         print the text of control <id>
//   driver title <title>             print the exact title (proves the match)
//   driver controls <title>          print "class style exstyle" of the window, then
//                                    "id class style exstyle text" of each control
//   driver progress <title>          print "pos low high" of the progress bar 1002
//   driver box <caption> [ms]        wait for a message box, print its text, press OK
//   driver close <title>             close the window from its system menu
//   driver post <title> quit|close   post WM_QUIT or WM_CLOSE to the window
//   driver key <title> escape|enter  press the key in the window
//   driver start <command line>      start a program with exactly this command line
//   driver run <ms> <command line>   the same, then wait and print "exit <code>"
//                                    (a program still running then is ended)
//   driver hold <path> <ms>          open the file as a program does that loads it
//                                    (others may read it, never replace it), print
//                                    "held" and keep it open for <ms>
//   driver cmdline                   print the command line this program received
//   driver desktop                   keep a hidden window on the desktop, print
//                                    "desktop" once it exists, and run until ended
//
// Every failure ends with exit code 1 and a line on standard error that says
// what was awaited or missing; a time-out is such a failure.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const DWORD kDefaultWaitMs = 15000;
const DWORD kPollMs = 50;
const UINT kCodePage = 936;
const int kProgressBarId = 1002;

std::string ToCodePage(const wchar_t* wide, UINT codePage)
{
    int size = WideCharToMultiByte(codePage, 0, wide, -1, NULL, 0, NULL, NULL);
    if (size <= 0)
        return std::string();
    std::vector<char> bytes(size);
    WideCharToMultiByte(codePage, 0, wide, -1, bytes.data(), size, NULL, NULL);
    return std::string(bytes.data());
}

void Print(const std::string& bytes)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
}

// Standard error is for the person reading the test log, so it stays UTF-8.
int Fail(const std::string& utf8Message)
{
    std::string line = "driver: " + utf8Message + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, NULL);
    return 1;
}

struct Arguments {
    std::vector<std::wstring> wide;

    size_t Count() const { return wide.size(); }
    std::string Narrow(size_t index) const { return ToCodePage(wide[index].c_str(), kCodePage); }
    std::string Utf8(size_t index) const { return ToCodePage(wide[index].c_str(), CP_UTF8); }
    DWORD Number(size_t index, DWORD fallback) const
    {
        return index < wide.size() ? wcstoul(wide[index].c_str(), NULL, 0) : fallback;
    }
};

// Wine quotes each Unix argument it passes on, so the arguments come back
// whole from the wide command line, whatever bytes they hold.
Arguments ReadArguments()
{
    Arguments arguments;
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; i < count; ++i)
        arguments.wide.push_back(list[i]);
    LocalFree(list);
    return arguments;
}

HWND FindTitle(const std::string& title) { return FindWindowA(NULL, title.c_str()); }

HWND WaitForWindow(LPCSTR className, const std::string& title, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = FindWindowA(className, title.c_str());
        if (window != NULL)
            return window;
        if (GetTickCount() - start >= timeoutMs)
            return NULL;
        Sleep(kPollMs);
    }
}

struct CountRequest {
    std::string title;
    int count;
};

BOOL CALLBACK CountMatching(HWND window, LPARAM parameter)
{
    CountRequest* request = reinterpret_cast<CountRequest*>(parameter);
    char text[1024];
    int length = GetWindowTextA(window, text, sizeof text);
    if (length >= 0 && request->title == std::string(text, length))
        ++request->count;
    return TRUE;
}

std::string TextOf(HWND window)
{
    char text[4096];
    int length = GetWindowTextA(window, text, sizeof text);
    return std::string(text, length > 0 ? length : 0);
}

int CommandWait(const Arguments& arguments)
{
    DWORD timeoutMs = arguments.Number(3, kDefaultWaitMs);
    if (WaitForWindow(NULL, arguments.Narrow(2), timeoutMs) == NULL)
        return Fail("no window titled \"" + arguments.Utf8(2) + "\" within " + std::to_string(timeoutMs) + " ms");
    return 0;
}

int CommandGone(const Arguments& arguments)
{
    DWORD timeoutMs = arguments.Number(3, kDefaultWaitMs);
    std::string title = arguments.Narrow(2);
    DWORD start = GetTickCount();
    while (FindTitle(title) != NULL) {
        if (GetTickCount() - start >= timeoutMs)
            return Fail("window \"" + arguments.Utf8(2) + "\" still open after " + std::to_string(timeoutMs) +
                        " ms");
        Sleep(kPollMs);
    }
    return 0;
}

int CommandCount(const Arguments& arguments)
{
    CountRequest request = {arguments.Narrow(2), 0};
    EnumWindows(CountMatching, reinterpret_cast<LPARAM>(&request));
    Print(std::to_string(request.count) + "\n");
    return 0;
}

int CommandTitle(const Arguments& arguments)
{
    HWND window = FindTitle(arguments.Narrow(2));
    if (window == NULL)
        return Fail("no window titled \"" + arguments.Utf8(2) + "\"");
    Print(TextOf(window) + "\n");
    return 0;
}

int CommandText(const Arguments& arguments)
{
    HWND window = FindTitle(arguments.Narrow(2));
    if (window == NULL)
        return Fail("no window titled \"" + arguments.Utf8(2) + "\"");
    int id = static_cast<int>(arguments.Number(3, 0));
    if (GetDlgItem(window, id) == NULL)
        return Fail("window \"" + arguments.Utf8(2) + "\" has no control " + std::to_string(id));
    char text[4096];
    UINT length = GetDlgItemTextA(window, id, text, sizeof text);
    Print(std::string(text, length) + "\n");
    return 0;
}

std::string Describe(HWND window)
{
    char className[256];
    int length = GetClassNameA(window, className, sizeof className);
    char line[512];
    snprintf(line, sizeof line, "%.*s 0x%08lX 0x%08lX", length > 0 ? length : 0, className,
             static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)),
             static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE)));
    return line;
}

// The window itself, then its controls in their order (a dialog's controls
// keep the order of its template), one line each.
int CommandControls(const Arguments& arguments)
{
    HWND window = FindTitle(arguments.Narrow(2));
    if (window == NULL)
        return Fail("no window titled \"" + arguments.Utf8(2) + "\"");
    std::string lines = Describe(window) + "\n";
    for (HWND control = GetWindow(window, GW_CHILD); control != NULL; control = GetWindow(control, GW_HWNDNEXT)) {
        lines += std::to_string(static_cast<int>(GetWindowLongA(control, GWL_ID))) + " " + Describe(control) + " " +
                 TextOf(control) + "\n";
    }
    Print(lines);
    return 0;
}

// PBM_GETRANGE's structure cannot cross processes; its return values can.
int CommandProgress(const Arguments& arguments)
{
    HWND window = FindTitle(arguments.Narrow(2));
    if (window == NULL)
        return Fail("no window titled \"" + arguments.Utf8(2) + "\"");
    HWND bar = GetDlgItem(window, kProgressBarId);
    if (bar == NULL)
        return Fail("window \"" + arguments.Utf8(2) + "\" has no progress bar");
    LRESULT position = SendMessageA(bar, PBM_GETPOS, 0, 0);
    LRESULT low = SendMessageA(bar, PBM_GETRANGE, TRUE, 0);
    LRESULT high = SendMessageA(bar, PBM_GETRANGE, FALSE, 0);
    Print(std::to_string(position) + " " + std::to_string(low) + " " + std::to_string(high) + "\n");
    return 0;
}

int CommandBox(const Arguments& arguments)
{
    DWORD timeoutMs = arguments.Number(3, kDefaultWaitMs);
    HWND box = WaitForWindow("#32770", arguments.Narrow(2), timeoutMs);
    if (box == NULL)
        return Fail("no message box \"" + arguments.Utf8(2) + "\" within " + std::to_string(timeoutMs) + " ms");
    HWND text = GetDlgItem(box, 0xFFFF);
    HWND ok = GetDlgItem(box, IDOK);
    if (ok == NULL)
        return Fail("message box \"" + arguments.Utf8(2) + "\" has no OK button");
    Print((text != NULL ? TextOf(text) : std::string()) + "\n");
    DWORD_PTR result = 0;
    SendMessageTimeoutA(ok, BM_CLICK, 0, 0, SMTO_NORMAL, 5000, &result);
    return 0;
}

int CommandClose(const Arguments& arguments)
{
    HWND window = FindTitle(arguments.Narrow(2));
    if (window == NULL)
        return Fail("no window titled \"" + arguments.Utf8(2) + "\"");
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
}

int CommandPost(const Arguments& arguments)
{
    HWND window = FindTitle(arguments.Narrow(2));
    if (window == NULL)
        return Fail("no window titled \"" + arguments.Utf8(2) + "\"");
    std::string what = arguments.Count() > 3 ? arguments.Utf8(3) : std::string();
    if (what == "quit")
        PostMessageA(window, WM_QUIT, 0, 0);
    else if (what == "close")
        PostMessageA(window, WM_CLOSE, 0, 0);
    else
        return Fail("post takes quit or close, not \"" + what + "\"");
    return 0;
}

// A posted key reaches the dialog's modal loop as it would from the keyboard.
int CommandKey(const Arguments& arguments)
{
    HWND window = FindTitle(arguments.Narrow(2));
    if (window == NULL)
        return Fail("no window titled \"" + arguments.Utf8(2) + "\"");
    std::string key = arguments.Utf8(3);
    WPARAM virtualKey = 0;
    if (key == "escape")
        virtualKey = VK_ESCAPE;
    else if (key == "enter")
        virtualKey = VK_RETURN;
    else
        return Fail("key takes escape or enter, not \"" + key + "\"");
    PostMessageA(window, WM_KEYDOWN, virtualKey, 1);
    PostMessageA(window, WM_KEYUP, virtualKey, 0xC0000001);
    return 0;
}

bool StartProgram(const Arguments& arguments, size_t index, PROCESS_INFORMATION* process)
{
    std::string commandLine = arguments.Narrow(index);
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    return CreateProcessA(NULL, writable.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup, process) != FALSE;
}

int CommandStart(const Arguments& arguments)
{
    PROCESS_INFORMATION process;
    if (!StartProgram(arguments, 2, &process))
        return Fail("cannot start [" + arguments.Utf8(2) + "]: error " + std::to_string(GetLastError()));
    Print(std::to_string(process.dwProcessId) + "\n");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

int CommandRun(const Arguments& arguments)
{
    DWORD timeoutMs = arguments.Number(2, kDefaultWaitMs);
    PROCESS_INFORMATION process;
    if (arguments.Count() < 4 || !StartProgram(arguments, 3, &process))
        return Fail("cannot start [" + (arguments.Count() < 4 ? std::string() : arguments.Utf8(3)) + "]: error " +
                    std::to_string(GetLastError()));
    CloseHandle(process.hThread);
    DWORD waited = WaitForSingleObject(process.hProcess, timeoutMs);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    // A program that hangs is ended, so the test goes on to its next step.
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    if (waited != WAIT_OBJECT_0)
        return Fail("[" + arguments.Utf8(3) + "] still running after " + std::to_string(timeoutMs) + " ms, ended");
    Print("exit " + std::to_string(static_cast<long>(exitCode)) + "\n");
    return 0;
}

int CommandHold(const Arguments& arguments)
{
    DWORD holdMs = arguments.Number(3, kDefaultWaitMs);
    HANDLE file = CreateFileA(arguments.Narrow(2).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return Fail("cannot open [" + arguments.Utf8(2) + "]: error " + std::to_string(GetLastError()));
    Print("held\n");
    Sleep(holdMs);
    CloseHandle(file);
    return 0;
}

int CommandCommandLine()
{
    Print(std::string(GetCommandLineA()) + "\n");
    return 0;
}

// Wine ends a desktop that no program uses any more; the window keeps this
// program on it. Its messages are answered, so a message sent to every
// window never waits for it.
int CommandDesktop()
{
    HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, NULL, NULL, GetModuleHandleA(NULL), NULL);
    if (window == NULL)
        return Fail("no window on the desktop: error " + std::to_string(GetLastError()));
    Print("desktop\n");
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}

struct Command {
    const char* name;
    size_t leastArguments;
    int (*run)(const Arguments&);
};

const Command kCommands[] = {
    {"wait", 3, CommandWait},
    {"gone", 3, CommandGone},
    {"count", 3, CommandCount},
    {"title", 3, CommandTitle},
    {"text", 4, CommandText},
    {"controls", 3, CommandControls},
    {"progress", 3, CommandProgress},
    {"box", 3, CommandBox},
    {"close", 3, CommandClose},
    {"post", 4, CommandPost},
    {"key", 4, CommandKey},
    {"start", 3, CommandStart},
    {"run", 4, CommandRun},
    {"hold", 4, CommandHold},
};

}  // namespace

int main()
{
    Arguments arguments = ReadArguments();
    std::string name = arguments.Count() > 1 ? arguments.Utf8(1) : std::string();
    if (name == "cmdline")
        return CommandCommandLine();
    if (name == "desktop")
        return CommandDesktop();
    for (const Command& command : kCommands) {
        if (name != command.name)
            continue;
        if (arguments.Count() < command.leastArguments)
            return Fail(name + ": too few arguments");
        return command.run(arguments);
    }
    return Fail("unknown command \"" + name + "\"");
}
