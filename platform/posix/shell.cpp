#include "platform/system.h"

#include "platform/posix/paths.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// ShellExecute's own small results; anything above 32 means success.
const INT_PTR kFileNotFound = 2;
const INT_PTR kPathNotFound = 3;
const INT_PTR kAccessDenied = 5;
const INT_PTR kOutOfMemory = 8;
const INT_PTR kBadFormat = 11;
const INT_PTR kNoAssociation = 31;
const INT_PTR kStarted = 42;

HINSTANCE Result(INT_PTR value)
{
    return (HINSTANCE)value;
}

INT_PTR ResultFromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return kFileNotFound;
    case ENOTDIR:
        return kPathNotFound;
    case ENOMEM:
    case EAGAIN:
        return kOutOfMemory;
    case ENOEXEC:
        return kBadFormat;
    default:
        return kAccessDenied;
    }
}

// The parameters are split at blanks; double quotes keep blanks inside one
// argument and are themselves dropped.
std::vector<std::string> SplitParameters(const char* parameters)
{
    std::vector<std::string> arguments;
    if (parameters == nullptr)
        return arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (const char* p = parameters; *p != '\0'; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((*p == ' ' || *p == '\t') && !quoted) {
            if (inArgument)
                arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current.push_back(*p);
            inArgument = true;
        }
    }
    if (inArgument)
        arguments.push_back(current);
    return arguments;
}

// A started program must not stay a zombie of ours once it ends.
void ReapLater(pid_t pid)
{
    try {
        std::thread([pid] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::exception&) {
    }
}

}  // namespace

HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, INT nShowCmd)
{
    (void)hwnd;
    (void)nShowCmd;
    if (lpOperation != nullptr && strcasecmp(lpOperation, "open") != 0)
        return Result(kNoAssociation);
    if (lpFile == nullptr || lpFile[0] == '\0')
        return Result(kFileNotFound);

    std::string program = TolvaneHostPath(lpFile);
    struct stat info;
    if (stat(program.c_str(), &info) != 0)
        return Result(ResultFromErrno(errno));
    if (S_ISDIR(info.st_mode))
        return Result(kNoAssociation);

    std::vector<std::string> arguments;
    arguments.push_back(program);
    for (std::string& argument : SplitParameters(lpParameters))
        arguments.push_back(argument);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return Result(kOutOfMemory);
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return Result(kOutOfMemory);
    }
    // Like a program started from Windows' shell, it has no console of ours:
    // it would otherwise keep our output pipes open long after we are gone.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string directory;
    if (lpDirectory != nullptr && lpDirectory[0] != '\0') {
        directory = TolvaneHostPath(lpDirectory);
        struct stat directoryInfo;
        if (stat(directory.c_str(), &directoryInfo) != 0 || !S_ISDIR(directoryInfo.st_mode)) {
            posix_spawnattr_destroy(&attributes);
            posix_spawn_file_actions_destroy(&actions);
            return Result(kPathNotFound);
        }
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }
    // Its own session, so that it outlives us and our terminal; default
    // signal handling and an empty mask, whatever ours are.
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid;
    // The library reports a failed exec here, from the child, before it
    // returns.
    int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return Result(ResultFromErrno(error));
    ReapLater(pid);
    return Result(kStarted);
}
