// The posix build's program entry: Windows starts a GUI program at WinMain,
// so this only records the arguments, starts the terminal mode and hands
// WinMain the command line's tail. It lives apart from the platform library
// so that test programs keep their own main().
#include "platform/posix/process.h"
#include "platform/posix/terminal.h"
#include "platform/system.h"

int main(int argc, char** argv)
{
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
