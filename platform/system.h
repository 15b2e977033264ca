// The system interface: the Win32 subset the application calls, under its
// Win32 names. On Windows it is the system's own headers; elsewhere it is our
// own implementation of exactly these operations (platform/posix/).
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <wininet.h>
#else
#include "posix/api/types.h"
#include "posix/api/kernel.h"
#include "posix/api/user.h"
#include "posix/api/sockets.h"
#include "posix/api/inet.h"
#endif
