// The installation and the hand-over: the wait for the reader, the staged
// files put in place, and the reader started again.
#pragma once

#include "update/Authenticity.h"
#include "update/ListedFiles.h"
#include "update/RunState.h"

// Waits, for a bounded time, until the reader that was asked to quit has
// ended, so that its files can be replaced. False when it still runs.
bool WaitForReader(const CRunState& state);

// Installs every staged file all or nothing, the signed release's record
// last of all, then starts the reader and closes the dialog. False, after
// the failure message, when nothing was installed; the dialog then stays
// open, unless the person closed it while the files were being replaced.
// strNewVersion, the manifest's, names the result in the run's record.
bool InstallAndHandOver(CRunState& state, const CString& strDirectory, const ListedFiles& files,
                        const SignedRelease& release, const CString& strNewVersion);

// Called as the process ends: starts the installed reader again when the run
// asked it to quit and never started it, unless it still runs.
void StartReaderIfOwed(CRunState& state, const CString& strDirectory);
