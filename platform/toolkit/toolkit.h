// The toolkit: our own small window toolkit with MFC's names and signatures
// for the subset the updater uses, written once over the system interface.
#pragma once

#include "platform/system.h"

#include "text.h"
#include "textarray.h"
#include "errors.h"
#include "file.h"
#include "window.h"
#include "app.h"
#include "dialog.h"
#include "progress.h"
#include "url.h"
