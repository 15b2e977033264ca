// The posix build's program entry: Windows starts a GUI program at WinMain,
// so this only records the arguments and starts the terminal mode. It lives
// apart from the platform library so that test programs keep their own
// main().
#include "platform/posix/process.h"
#include "platform/posix/terminal.h"
#include "platform/system.h"

int main(int argc, char** argv)
{
    TolvaneRecordArguments(argc, argv);
    TolvaneStartTerminalMode();
    // The toolkit's WinMain takes the command line from GetCommandLineA and
    // applies its own rule, so no tail is worked out for it here.
    char szNoTail[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, szNoTail, SW_SHOW);
}
