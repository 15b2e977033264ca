// The messages an update run shows the person at the screen.
#pragma once

#include "update/RunState.h"

extern const char kUpToDateText[];
extern const char kUpToDateCaption[];
extern const char kFailureText[];

// The application message box with the failure text, owned by the dialog's
// window. It goes by the window handle, never through the main-window object,
// which the user-interface thread may destroy at any moment.
void ShowFailureMessage(const CRunState& state);
