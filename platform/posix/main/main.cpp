// The posix build's program entry: Windows starts a GUI program at WinMain,
// so this only records the arguments, starts the terminal mode and hands
// WinMain the command line's tail. It lives apart from the platform library
// so that test programs keep their own main().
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
    // The toolkit takes the real command line from GetCommandLineA and applies
    // its own rule, so the tail given here is only what Windows would pass:
    // the text after the program's name and the blanks that follow it.
    char* tail = GetCommandLineA();
    bool quoted = false;
    while (*tail && (quoted || (*tail != ' ' && *tail != '\t'))) {
        if (*tail == '"')
            quoted = !quoted;
        ++tail;
    }
    while (*tail == ' ' || *tail == '\t')
        ++tail;
    return WinMain(GetModuleHandleA(nullptr), nullptr, tail, SW_SHOW);
}
