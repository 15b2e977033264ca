// Top-level windows that other processes can find by title and post to.
//
// Every titled top-level window has an entry file in the window directory
// ($TOLVANE_WINDOW_DIR, or /tmp/tolvane-windows-<uid>): its name is the
// handle in hex, its text "<pid> <process start time> <thread id>\n<class>\n"
// followed by the title's bytes. Each process that has such a window also
// binds a Unix datagram socket "<pid>.sock" there, served by a listener
// thread that turns each datagram into a PostMessageA in this process. The
// start time tells a live process from a dead one whose id was reused.
#include "platform/posix/window.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tolvane {
namespace {

struct RemoteMessage {
    uint64_t hwnd;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
};

struct EntryInfo {
    DWORD processId = 0;
    unsigned long long startTime = 0;
    DWORD threadId = 0;
    std::string className;
    std::string title;
};

std::string WindowDirectory()
{
    const char* configured = std::getenv("TOLVANE_WINDOW_DIR");
    std::string directory =
        configured && *configured ? configured : "/tmp/tolvane-windows-" + std::to_string(getuid());
    mkdir(directory.c_str(), 0700);
    return directory;
}

std::string HandleName(HWND hwnd)
{
    char name[32];
    std::snprintf(name, sizeof name, "%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
    return name;
}

// Field 22 of /proc/<pid>/stat; 0 when the process does not exist.
unsigned long long ProcessStartTime(DWORD processId)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/stat", static_cast<unsigned>(processId));
    FILE* file = std::fopen(path, "r");
    if (!file)
        return 0;
    char buffer[1024];
    size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[length] = '\0';
    // The command name may hold blanks and parentheses; fields follow the last ')'.
    char* field = std::strrchr(buffer, ')');
    if (!field)
        return 0;
    unsigned long long value = 0;
    for (int index = 2; index < 22 && field; ++index)
        field = std::strchr(field + 1, ' ');
    if (field)
        value = std::strtoull(field + 1, nullptr, 10);
    return value;
}

bool ReadEntry(const std::string& path, EntryInfo* entry)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::string content;
    char buffer[512];
    size_t length;
    while ((length = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, length);
    std::fclose(file);
    size_t first = content.find('\n');
    size_t second = first == std::string::npos ? first : content.find('\n', first + 1);
    if (second == std::string::npos)
        return false;
    unsigned processId = 0;
    unsigned threadId = 0;
    if (std::sscanf(content.c_str(), "%u %llu %u", &processId, &entry->startTime, &threadId) != 3)
        return false;
    entry->processId = processId;
    entry->threadId = threadId;
    entry->className = content.substr(first + 1, second - first - 1);
    entry->title = content.substr(second + 1);
    return true;
}

bool EntryIsLive(const EntryInfo& entry)
{
    return entry.processId != 0 && ProcessStartTime(entry.processId) == entry.startTime;
}

std::string SocketPath(const std::string& directory, DWORD processId)
{
    return directory + "/" + std::to_string(processId) + ".sock";
}

void ServeSocket(int socketFd)
{
    for (;;) {
        RemoteMessage message;
        ssize_t received = read(socketFd, &message, sizeof message);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0)
            return;
        if (received != static_cast<ssize_t>(sizeof message))
            continue;
        if (message.message != WM_QUIT && message.message != WM_CLOSE)
            continue;
        HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(message.hwnd));
        if (IsLocalHandle(hwnd))
            PostMessageA(hwnd, message.message, static_cast<WPARAM>(message.wParam),
                         static_cast<LPARAM>(message.lParam));
    }
}

// Starts this process's listener once; a forked child starts its own.
void EnsureListener(const std::string& directory)
{
    static pid_t listenerProcess = 0;
    pid_t self = getpid();
    if (listenerProcess == self)
        return;
    std::string path = SocketPath(directory, static_cast<DWORD>(self));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int socketFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0)
        return;
    unlink(path.c_str());
    if (bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socketFd);
        return;
    }
    listenerProcess = self;
    std::thread(ServeSocket, socketFd).detach();
}

}  // namespace

// Called with WindowLock() held, which also serialises the listener's start.
void RemoteRegister(HWND hwnd, DWORD threadId, const std::string& className, const std::string& title)
{
    std::string directory = WindowDirectory();
    EnsureListener(directory);
    DWORD self = static_cast<DWORD>(getpid());
    std::string content = std::to_string(self) + " " + std::to_string(ProcessStartTime(self)) + " " +
                          std::to_string(threadId) + "\n" + className + "\n" + title;
    std::string path = directory + "/" + HandleName(hwnd);
    std::string temporary = directory + "/." + HandleName(hwnd) + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return;
    bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    written = std::fclose(file) == 0 && written;
    // Renaming makes a changed title appear whole to a reader.
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0)
        unlink(temporary.c_str());
}

void RemoteUnregister(HWND hwnd)
{
    unlink((WindowDirectory() + "/" + HandleName(hwnd)).c_str());
}

HWND RemoteFind(const char* className, const char* title)
{
    std::string directory = WindowDirectory();
    DIR* listing = opendir(directory.c_str());
    if (!listing)
        return nullptr;
    HWND found = nullptr;
    DWORD self = static_cast<DWORD>(getpid());
    while (dirent* item = readdir(listing)) {
        std::string name = item->d_name;
        if (name.size() != 16 || name.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        std::string path = directory + "/" + name;
        EntryInfo entry;
        if (!ReadEntry(path, &entry) || entry.processId == self)
            continue;
        if (!EntryIsLive(entry)) {
            unlink(path.c_str());
            unlink(SocketPath(directory, entry.processId).c_str());
            continue;
        }
        if (className && strcasecmp(entry.className.c_str(), className) != 0)
            continue;
        if (title && entry.title != title)
            continue;
        found = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(name.c_str(), nullptr, 16)));
        break;
    }
    closedir(listing);
    return found;
}

bool RemoteIsWindow(HWND hwnd, DWORD* threadId)
{
    EntryInfo entry;
    if (!ReadEntry(WindowDirectory() + "/" + HandleName(hwnd), &entry) || !EntryIsLive(entry) ||
        entry.processId != ProcessOfHandle(hwnd))
        return false;
    if (threadId)
        *threadId = entry.threadId;
    return true;
}

BOOL RemotePost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_QUIT && message != WM_CLOSE)
        return FALSE;
    if (!RemoteIsWindow(hwnd, nullptr))
        return FALSE;
    std::string path = SocketPath(WindowDirectory(), ProcessOfHandle(hwnd));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return FALSE;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int socketFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0)
        return FALSE;
    RemoteMessage datagram{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd)), message,
                           static_cast<uint64_t>(wParam), static_cast<int64_t>(lParam)};
    ssize_t sent = sendto(socketFd, &datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&address),
                          sizeof address);
    close(socketFd);
    return sent == static_cast<ssize_t>(sizeof datagram) ? TRUE : FALSE;
}

}  // namespace tolvane
