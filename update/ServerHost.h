#pragma once

#include "platform/toolkit/toolkit.h"

// The update server's host name, fixed when the updater is built.
CString UpdateServerHost();

// "http" or "https": how the check and every download reach that host, also
// fixed when the updater is built.
CString UpdateServerScheme();
