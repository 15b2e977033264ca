// The child side of the tests that need a process of their own: a program in
// a particular folder, a command line never recorded, a starter that ends
// before the program it started. The mode is chosen by TOLVANE_KERNEL_CHILD;
// without it the test program runs its tests as usual.
#include "platform/posix/process.h"
#include "platform/system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void PrintModuleAndConfig()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof(path));
    // The directory ends at the last separator that is not the second byte
    // of a double-byte character.
    size_t cut = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (IsDBCSLeadByte((BYTE)path[i]) && path[i + 1] != '\0')
            ++i;
        else if (path[i] == '\\')
            cut = i + 1;
    }
    std::string config = std::string(path, cut) + "Config.ini";
    char version[MAX_PATH];
    GetPrivateProfileStringA("Info", "Ver", "", version, sizeof(version), config.c_str());
    printf("%s\n%s\n", path, version);
}

void ExitThroughHooks()
{
    TolvaneAtProcessExit([] { printf("first registered\n"); });
    TolvaneAtProcessExit([] { printf("second registered\n"); });
    // Buffered output must survive the end without destructors.
    printf("before exit\n");
    ExitProcess(7);
}

void LaunchAndEnd()
{
    const char* file = getenv("TOLVANE_LAUNCH_FILE");
    std::string parameters = std::to_string(GetCurrentProcessId());
    HINSTANCE result = ShellExecuteA(nullptr, "open", file, parameters.c_str(), "", SW_SHOW);
    printf("%ld\n", (long)(INT_PTR)result);
    ExitProcess(0);
}

struct ChildMode {
    ChildMode()
    {
        const char* mode = getenv("TOLVANE_KERNEL_CHILD");
        if (mode == nullptr)
            return;
        if (strcmp(mode, "module") == 0)
            PrintModuleAndConfig();
        else if (strcmp(mode, "command-line") == 0)
            printf("%s\n", GetCommandLineA());
        else if (strcmp(mode, "exit") == 0)
            ExitThroughHooks();
        else if (strcmp(mode, "launch") == 0)
            LaunchAndEnd();
        fflush(stdout);
        ExitProcess(0);
    }
} g_childMode;

}  // namespace
