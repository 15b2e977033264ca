// The names of the updater's own files in the installation directory. No
// file of a release may carry one of them: the release tool refuses such
// names, and the updater skips a listed name whose staging file or target
// would be one (compared without regard to letter case, as Windows does).
#pragma once

// Appended to a listed name: the staging file the download writes.
const char kStagingSuffix[] = ".upt";
// Appended to a target: the old file, kept until the installation commits.
const char kBackupSuffix[] = ".upb";
// The installation's journal, present only while an installation runs.
const char kJournalName[] = "Update.journal";
// The number of the signed release installed last.
const char kReleaseRecordName[] = "Update.release";
// The updater itself, which cannot replace its own running executable.
const char kUpdaterName[] = "Update.exe";
