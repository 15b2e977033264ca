#include "platform/system.h"

namespace {

// The application makes no start-up call for the socket library, so it is
// started before main. It is never cleaned up: the worker may still hold a
// socket while the process ends, and the system releases everything then.
struct WinsockStartup {
    WinsockStartup()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};

WinsockStartup g_winsockStartup;

}  // namespace

// The library is linked as an archive, whose members come in only when
// referenced. The build names this symbol as undefined, so that the start-up
// above is always part of the program.
extern "C" {
int tolvane_winsock_startup = 1;
}
