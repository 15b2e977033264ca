// Terminal mode: the top-level dialog's caption, status line (control 1001)
// and progress bar drawn as one line of text, redrawn on every change; on a
// terminal the line is rewritten in place, elsewhere each change is a new
// line. Texts are held in code page 936 and converted only for display.
#include "platform/posix/terminal.h"
#include "platform/posix/charset.h"
#include "platform/posix/process.h"
#include "platform/posix/window.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kStatusControl = 1001;
constexpr int kBarWidth = 30;

std::atomic<bool> g_active{false};
bool g_interactiveOutput = false;
std::string g_codeset;
int g_signalPipe[2] = {-1, -1};
std::mutex g_outputLock;
std::string g_lastLine;
bool g_lineOpen = false;

// The status line carries text from the server: a control byte in it could
// move the cursor or start an escape sequence, so each is shown as "?". In
// code page 936 no byte below 0x40 is part of a double-byte character, so
// this replaces only whole characters.
std::string ForDisplay(const std::string& text)
{
    std::string plain = text;
    for (char& c : plain) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    if (g_codeset.empty())
        return plain;
    return TolvaneConvertText(plain, g_codeset.c_str(), "CP936", TolvaneUnconvertible::QuestionMark);
}

// The first live top-level dialog of this process, or null.
HWND TopLevelDialog()
{
    std::lock_guard<std::mutex> guard(tolvane::WindowLock());
    for (auto& window : tolvane::AllLiveWindows())
        if (window->isDialog && !window->parent && (window->style & WS_CHILD) == 0)
            return window->handle;
    return nullptr;
}

std::string DescribeDialog(HWND dialog)
{
    std::lock_guard<std::mutex> guard(tolvane::WindowLock());
    auto window = tolvane::FindLiveWindow(dialog);
    // A dialog being torn down loses its controls one by one; nobody needs
    // to watch that.
    if (!window || window->destroying)
        return std::string();
    std::string line = window->text;
    for (HWND childHandle : window->children) {
        auto child = tolvane::FindLiveWindow(childHandle);
        if (!child)
            continue;
        if (child->id == kStatusControl)
            line += " | " + child->text;
        if (child->className == PROGRESS_CLASSA) {
            long long span = static_cast<long long>(child->progressHigh) - child->progressLow;
            long long done = static_cast<long long>(child->progressPos) - child->progressLow;
            int filled = span > 0 ? static_cast<int>(done * kBarWidth / span) : 0;
            line += " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " +
                    std::to_string(child->progressPos) + "/" + std::to_string(child->progressHigh);
        }
    }
    return line;
}

void PrintLine(const std::string& line)
{
    std::lock_guard<std::mutex> guard(g_outputLock);
    if (line == g_lastLine)
        return;
    g_lastLine = line;
    std::string shown = ForDisplay(line);
    if (g_interactiveOutput) {
        std::fprintf(stdout, "\r\033[K%s", shown.c_str());
        g_lineOpen = true;
    } else {
        std::fprintf(stdout, "%s\n", shown.c_str());
    }
    std::fflush(stdout);
}

void Redraw(HWND)
{
    HWND dialog = TopLevelDialog();
    if (!dialog)
        return;
    std::string line = DescribeDialog(dialog);
    if (!line.empty())
        PrintLine(line);
}

void EndOpenLine()
{
    std::lock_guard<std::mutex> guard(g_outputLock);
    if (g_lineOpen) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
        g_lineOpen = false;
        g_lastLine.clear();
    }
}

void RestoreTerminal()
{
    EndOpenLine();
}

void OnInterrupt(int)
{
    int saved = errno;
    char byte = 1;
    ssize_t ignored = write(g_signalPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

// Turns Ctrl+C into the dialog's close button outside the signal handler. A
// second Ctrl+C, or one without a dialog, ends the program.
void ServeInterrupts()
{
    int interrupts = 0;
    for (;;) {
        char byte;
        ssize_t received = read(g_signalPipe[0], &byte, 1);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return;
        if (++interrupts == 1 && TolvaneTerminalCloseDialog())
            continue;
        RestoreTerminal();
        _exit(130);
    }
}

}  // namespace

void TolvaneStartTerminalMode()
{
    if (g_active.exchange(true))
        return;
    std::setlocale(LC_CTYPE, "");
    g_codeset = nl_langinfo(CODESET);
    g_interactiveOutput = isatty(STDOUT_FILENO) != 0;
    std::atexit(RestoreTerminal);
    TolvaneAtProcessExit(RestoreTerminal);
    if (pipe(g_signalPipe) == 0) {
        std::thread(ServeInterrupts).detach();
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
    }
    tolvane::SetWindowChangeObserver(Redraw);
}

bool TolvaneTerminalModeActive()
{
    return g_active.load();
}

bool TolvaneTerminalShowMessageBox(LPCSTR text, LPCSTR caption)
{
    EndOpenLine();
    bool interactive = isatty(STDIN_FILENO) != 0;
    {
        std::lock_guard<std::mutex> guard(g_outputLock);
        std::fprintf(stdout, "[%s] %s\n", ForDisplay(caption).c_str(), ForDisplay(text).c_str());
        if (interactive)
            std::fputs("(Enter)\n", stdout);
        std::fflush(stdout);
    }
    return interactive;
}

bool TolvaneTerminalPollAnswer(DWORD timeoutMs)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, static_cast<int>(timeoutMs)) <= 0)
        return false;
    char byte;
    for (;;) {
        ssize_t received = read(STDIN_FILENO, &byte, 1);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0 || byte == '\n')
            return true;
        if (poll(&input, 1, 0) <= 0)
            return false;
    }
}

bool TolvaneTerminalInputEnded()
{
    if (isatty(STDIN_FILENO))
        return false;
    struct stat input {};
    if (fstat(STDIN_FILENO, &input) != 0 || !(S_ISFIFO(input.st_mode) || S_ISSOCK(input.st_mode)))
        return true;
    // A pipe ends once its writers have gone and its bytes are read; one
    // that keeps delivering is someone still talking to the program.
    char buffer[4096];
    for (int reads = 0; reads < 256; ++reads) {
        pollfd waiting{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&waiting, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t received = read(STDIN_FILENO, buffer, sizeof buffer);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return received == 0 || errno != EAGAIN;
    }
    return false;
}

bool TolvaneTerminalCloseDialog()
{
    HWND dialog = TopLevelDialog();
    return dialog && PostMessageA(dialog, WM_CLOSE, 0, 0);
}

void WINAPI OutputDebugStringA(LPCSTR lpOutputString)
{
    if (!g_active.load() || lpOutputString == nullptr)
        return;
    std::string shown = g_codeset.empty() ? std::string(lpOutputString)
                                           : TolvaneConvertText(lpOutputString, g_codeset.c_str(), "CP936",
                                                                TolvaneUnconvertible::QuestionMark);
    std::lock_guard<std::mutex> guard(g_outputLock);
    std::fputs(shown.c_str(), stderr);
    std::fflush(stderr);
}
