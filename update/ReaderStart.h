// Starting the installed reader again, after an update and after a failure.
#pragma once

#include "platform/toolkit/text.h"

// Starts strDirectory + "Quillo.exe" with no arguments and does not wait for
// it: through the desktop's shell, so that the reader comes back at the
// person's own level even when the updater runs with raised rights, or
// directly where the shell cannot be asked. The run's record says which way.
void StartReader(const CString& strDirectory);
