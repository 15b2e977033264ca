// Turning host errors into the Win32 and Winsock codes that callers test.
#pragma once

#include "platform/system.h"

// The Win32 error code (GetLastError) for an errno value of a file operation.
DWORD TolvaneErrorFromErrno(int error);

// Sets the calling thread's last error from errno and returns FALSE, the
// usual result of a failed call.
BOOL TolvaneFailWithErrno(void);

// Sets the calling thread's last error and returns FALSE.
BOOL TolvaneFail(DWORD error);

// The Winsock error code (WSAGetLastError) for an errno value of a socket call.
int TolvaneSocketErrorFromErrno(int error);
