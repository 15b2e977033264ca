/*
 * Answers the process's questions about itself: its command line, its module handle and its file
 * name. The command line is one shared string behind a mutex, set by TolvaneRecordArguments or,
 * failing that, built from /proc on the first GetCommandLineA call. That call hands out a pointer
 * into the string, so arguments have to be recorded before anyone asks: recording again frees the
 * text behind earlier pointers. The file name is not cached but worked out anew on each call.
 */
#include "platform/system.h"

#include "platform/posix/paths.h"
#include "platform/posix/process.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The executable is the only module; its handle is this object's address.
struct ModuleImage {
    int unused;
} g_module;

std::mutex g_commandLineMutex;
std::string* g_commandLine = nullptr;

bool HoldsBlank(const std::string& argument)
{
    return argument.find_first_of(" \t") != std::string::npos;
}

std::string BuildCommandLine(const std::vector<std::string>& arguments)
{
    std::string commandLine;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            commandLine.push_back(' ');
        // A program name with a blank is quoted so that its end can be found: "/opt/my app/run"
        // and -x become "/opt/my app/run" -x. Later arguments are joined as they stand.
        if (i == 0 && HoldsBlank(arguments[i]))
            commandLine += "\"" + arguments[i] + "\"";
        else
            commandLine += arguments[i];
    }
    return commandLine;
}

// Programs that never recorded their arguments (the tests) still get their
// own command line.
std::vector<std::string> ArgumentsFromProc()
{
    std::vector<std::string> arguments;
    FILE* file = fopen("/proc/self/cmdline", "rbe");
    if (file == nullptr)
        return arguments;
    std::string content;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
        content.append(buffer, got);
    fclose(file);
    size_t position = 0;
    while (position < content.size()) {
        // Each argument ends in a zero byte, so run\0-x\0 gives two entries, and an empty argument
        // still gives an empty one.
        size_t end = content.find('\0', position);
        if (end == std::string::npos)
            end = content.size();
        arguments.push_back(content.substr(position, end - position));
        position = end + 1;
    }
    return arguments;
}

}  // namespace

void TolvaneRecordArguments(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    std::lock_guard<std::mutex> lock(g_commandLineMutex);
    // The text is kept for the whole process: callers hold on to the pointer.
    delete g_commandLine;
    g_commandLine = new std::string(BuildCommandLine(arguments));
}

LPSTR WINAPI GetCommandLineA(void)
{
    std::lock_guard<std::mutex> lock(g_commandLineMutex);
    if (g_commandLine == nullptr)
        g_commandLine = new std::string(BuildCommandLine(ArgumentsFromProc()));
    return &(*g_commandLine)[0];
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
{
    if (lpModuleName != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return (HMODULE)&g_module;
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
{
    if (hModule != nullptr && hModule != (HMODULE)&g_module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string hostPath = TolvaneExecutableHostPath();
    if (hostPath.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::string path = TolvaneWindowsPath(hostPath);
    // Checked before the copy below, where nSize - 1 would wrap around for a size of 0.
    if (nSize == 0 || lpFilename == nullptr) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Too small a buffer gets what fits and its terminating zero, and the
    // result is the buffer's size.
    if (path.size() >= nSize) {
        // A path of 10 bytes with nSize 10 also lands here, as its zero does not fit: nine bytes
        // are copied and 10 is returned.
        memcpy(lpFilename, path.data(), nSize - 1);
        lpFilename[nSize - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    memcpy(lpFilename, path.data(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return (DWORD)path.size();
}
