// The stages of one update run, in the order the worker takes them.
#pragma once

#include "update/RunState.h"
#include "update/ListedFiles.h"
#include "update/Authenticity.h"

// The messages the run shows.
extern const char kUpToDateText[];
extern const char kUpToDateCaption[];
extern const char kFailureText[];

// The application message box with the failure text, owned by the dialog's
// window. It goes by the window handle, never through the main-window object,
// which the user-interface thread may destroy at any moment.
void ShowFailureMessage(const CRunState& state);

// Measures and downloads every file into its staging file; a reply that
// announces another length than the release signed for it fails. Returns
// false, after the failure message, at the first failed download.
bool RunDownloadPass(CRunState& state, const ListedFiles& files, const SignedRelease& release);

// The message that sets the progress range 0 to a total of bytes in units of
// 1024 (the total taken as an unsigned count): PBM_SETRANGE with the bound in
// the high 16 bits of lParam where it fits there, PBM_SETRANGE32 with the
// whole bound in lParam where it does not.
struct ProgressRangeMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
ProgressRangeMessage ProgressRangeFor(DWORD dwTotal);

// Waits, for a bounded time, until the reader that was asked to quit has
// ended, so that its files can be replaced. False when it still runs.
bool WaitForReader(const CRunState& state);

// Installs every staged file all or nothing, the signed release's record
// last of all, then starts the reader and
// closes the dialog. False, after the failure message, when nothing was
// installed; the dialog then stays open, unless the person closed it while
// the files were being replaced.
bool InstallAndHandOver(CRunState& state, const CString& strDirectory, const ListedFiles& files,
                        const SignedRelease& release);

// Called as the process ends: starts the installed reader again when the run
// asked it to quit and never started it, unless it still runs.
void StartReaderIfOwed(CRunState& state, const CString& strDirectory);

// The final place of a listed name, and the sub-directory that must exist
// for it (empty when none).
CString InstallTarget(const CString& strDirectory, const CString& strName, CString& strSubdirectory);
