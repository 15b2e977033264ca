#pragma once

#include "platform/toolkit/toolkit.h"

// The update server's host name, fixed when the updater is built.
CString UpdateServerHost();
