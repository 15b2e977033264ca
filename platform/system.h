// The system interface: the Win32 subset the application calls, under its
// Win32 names. On Windows it is the system's own headers; elsewhere it is our
// own declaration of exactly these operations (platform/system/), which
// platform/posix/ implements.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <wininet.h>
#else
#include "system/types.h"
#include "system/kernel.h"
#include "system/user.h"
#include "system/sockets.h"
#include "system/url.h"
#endif
