// The posix build's program entry: Windows starts a GUI program at WinMain,
// so this only records the arguments and starts the terminal mode. It lives
// apart from the platform library so that test programs keep their own
// main().
#include "platform/posix/paths.h"
#include "platform/posix/process.h"
#include "platform/posix/terminal.h"
#include "platform/system.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    // The program's folder is the installation: were its name to map to
    // another Windows path, every file would be read and written elsewhere.
    std::string program = TolvaneExecutableHostPath();
    if (!TolvaneHostPathRoundTrips(program)) {
        std::fprintf(stderr,
                     "%s: the folder %s has a name this program cannot use (a backslash, or a character "
                     "outside code page 936); nothing was changed\n",
                     argc > 0 ? argv[0] : "Update", program.c_str());
        return 1;
    }
    TolvaneRecordArguments(argc, argv);
    TolvaneStartTerminalMode();
    // The toolkit's WinMain takes the command line from GetCommandLineA and
    // applies its own rule, so no tail is worked out for it here.
    char szNoTail[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, szNoTail, SW_SHOW);
}
