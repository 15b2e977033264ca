// The stages of one update run, in the order the worker takes them.
#pragma once

#include "net/UpdateState.h"
#include "update/Authenticity.h"

// The messages the run shows.
extern const char kUpToDateText[];
extern const char kUpToDateCaption[];
extern const char kFailureText[];

// The application message box with the failure text, owned by the dialog's
// window. It goes by the window handle, never through the main-window object,
// which the user-interface thread may destroy at any moment.
void ShowFailureMessage(const CUpdateState& state);

// The running reader that the check asked to quit, or none.
struct ReaderProcess {
    HANDLE hProcess = NULL;
};

// Measures and downloads every name into its staging file; a reply that
// announces another length than the release signed for it fails. Returns
// false, after the failure message, at the first failed download.
bool RunDownloadPass(CUpdateState& state, const CString& strDownloadBase, const CStringArray& arrNames,
                     const SignedRelease& release);

// The progress range's upper bound for a total of bytes: the total as an
// unsigned count in units of 1024 bytes, cut to 16 bits.
WORD ProgressUpperBound(DWORD dwTotal);

// Waits, for a bounded time, until the reader that was asked to quit has
// ended, so that its files can be replaced.
void WaitForReader(ReaderProcess& reader);

// Moves every staged file into its final place, records the signed release
// once all of them are there, starts the reader and closes the dialog.
void InstallAndHandOver(CUpdateState& state, const CStringArray& arrNames, const SignedRelease& release);

// The final place of a listed name, and the sub-directory that must exist
// for it (empty when none).
CString InstallTarget(const CString& strDirectory, const CString& strName, CString& strSubdirectory);
