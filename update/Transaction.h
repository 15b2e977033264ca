// The installation as one transaction: every staged file replaces its target,
// or none does. Before the first replacement the staged files are flushed
// and a journal is written; each old file is kept beside its target as a
// backup until the last replacement is done, so any failure can put every
// replaced file back byte for byte, and an installation cut short by a
// killed process or a power cut is finished on the next start. Files that
// end in ".ini" go last: the version they record never runs ahead of the
// files.
#pragma once

#include "platform/toolkit/toolkit.h"
#include "update/ListedFiles.h"

// Installs the staged file of every listed file at its target; every path
// lies inside the directory. A signed release's number (0: none) is recorded
// as the last step, once every file is in place. True when every file is in place. False when nothing was
// changed, or everything changed was put back; the staging files then stay.
// When even the undo fails, the journal stays for the next start.
bool InstallStagedFiles(const CString& strDirectory, const ListedFiles& files, DWORD dwReleaseNumber);

// Run at start-up, before anything reads the installation: brings a folder
// whose installation was cut short to one whole version. It completes the
// installation when it can, and puts every file back otherwise. Without a
// journal it does nothing.
void RecoverInterruptedInstallation(const CString& strDirectory);
