// Test seams of the posix layer: faults that a real clock or a real file
// system cannot be made to produce on demand. Tests include this header
// directly; the application never does.
#pragma once

#include "platform/system.h"

// Replaces the clock behind GetTickCount, so that tests decide how much time
// has passed. nullptr restores the real clock. The hook may be called on any
// thread.
void TolvaneSetTickCountHook(DWORD (*hook)(void));

// The file operations that can be made to fail.
enum TolvaneFileOperation {
    TOLVANE_FAULT_CREATE_FILE,
    TOLVANE_FAULT_READ_FILE,
    TOLVANE_FAULT_WRITE_FILE,
    TOLVANE_FAULT_DELETE_FILE,
    TOLVANE_FAULT_MOVE_FILE,
    TOLVANE_FAULT_CREATE_DIRECTORY,
    TOLVANE_FAULT_CREATE_HARD_LINK,
    TOLVANE_FAULT_OPERATION_COUNT
};

// Makes the nth call of the operation from now on (1 = the next) fail with
// the given error and change nothing; with bPersist every call after it fails
// as well. nth 0 clears the fault. MoveFileA and MoveFileExA count together.
// A process started with TOLVANE_TEST_NO_HARD_LINKS=1 has every
// CreateHardLinkA fail with ERROR_INVALID_FUNCTION, as on a FAT volume.
void TolvaneSetFileFault(TolvaneFileOperation operation, unsigned nth, DWORD dwError, bool bPersist);

// Makes the next CreateThread fail with ERROR_NOT_ENOUGH_MEMORY, as it does
// when a system runs out of threads.
void TolvaneFailNextThreadCreation(void);

// With true, InternetCanonicalizeUrlA answers as Wine's does, which works on
// the wide form of the URL: the length it reports counts characters (a
// double-byte one as one), and it writes no more than that length and one
// bytes, so a URL with double-byte characters comes back cut and without a
// terminator. false restores the narrow canonicaliser.
void TolvaneSetUrlCanonicalizerCountsCharacters(bool bCounts);

// For the layer itself: the canonicaliser's mode set above.
bool TolvaneUrlCanonicalizerCountsCharacters(void);

// For the layer itself: true once after TolvaneFailNextThreadCreation.
bool TolvaneTakeThreadCreationFault(void);

// For the layer itself: the clock hook in force, or nullptr.
DWORD (*TolvaneTickCountHook(void))(void);

// For the layer itself: counts one call of the operation and returns the error
// it must fail with, or 0 when it is to go ahead.
DWORD TolvaneInjectedFault(TolvaneFileOperation operation);

// For the layer itself: called just before every operation that changes the
// file system (creating or writing a file, flushing it, moving, deleting,
// linking, creating or removing a directory). When the process was
// started with TOLVANE_TEST_KILL_AT_FILE_OP=N, the Nth such call ends the
// process with SIGKILL, as a power cut or a killed task would, so that tests
// can see what an interrupted installation leaves behind. With
// TOLVANE_TEST_THROW_AT_FILE_OP=N the Nth such call instead raises
// std::bad_alloc before it changes anything, as this layer's own allocations
// do when memory runs out, so that tests can see what an exception at that
// point leaves behind. The variables are taken from the environment at
// start-up, so programs started from this one do not inherit them.
void TolvaneCountFileSystemChange(void);

// For the layer itself: true for the updater's record of its runs (a file
// named Update.log, in either path form). Its writes are not counted above:
// that record is no part of the installation, and a kill or a throw there
// would only test the record's own best effort, not the transaction.
bool TolvaneIsRunRecord(LPCSTR pszPath);

// For the layer itself: called before every move. When the process was
// started with TOLVANE_TEST_SLOW_MOVE_MS=N, each move first waits N ms, as on
// a slow disk, so that tests can act while an installation replaces files.
void TolvaneDelayMove(void);

// Makes every Sleep of a second or more last dwMs instead (0 restores real
// waits), so that tests of the waits between a download's resumes do not
// wait for seconds. A process started with TOLVANE_TEST_LONG_SLEEP_MS=N
// begins with N. The value may be set and read on any thread.
void TolvaneSetLongSleepMs(DWORD dwMs);

// For the layer itself: how long a Sleep of dwMilliseconds lasts.
DWORD TolvaneSleepDuration(DWORD dwMilliseconds);
