// Files of the updater's own that appear whole or not at all: each is made
// under a temporary name beside its place, flushed to the disk and then moved
// over its place in one step, so that a power cut or a kill leaves the old
// file or the new one, and at most a temporary file that nothing takes for a
// whole one. A file that a scanner or an indexer holds for a moment is
// retried a few times, 50 ms apart; one held for longer fails the write.
#pragma once

#include "platform/toolkit/toolkit.h"

// Moves strFrom over strTo in one step (MOVEFILE_REPLACE_EXISTING). With the
// default flag the move is on the disk when it returns; with 0, once its
// folder is flushed. A sharing, lock or access error is retried; false when
// it persists or for any other error, and both files then stay as they were.
bool MoveReplacing(const CString& strFrom, const CString& strTo, DWORD dwWriteThrough = MOVEFILE_WRITE_THROUGH);

// Replaces strPath with the dwSize bytes: writes them to strPath +
// pszTemporarySuffix (created anew, opened for nobody else), flushes and
// closes it, and moves it over strPath with write-through. False when any
// step fails; strPath then holds what it held before and the temporary file
// is deleted (a temporary that cannot even be created is left as it was).
bool WriteWholeFile(const CString& strPath, LPCSTR pszTemporarySuffix, const void* pBytes, DWORD dwSize);

// Makes strTo a whole copy of strFrom the same way: the copy is written to
// strTo + pszTemporarySuffix, flushed and moved over strTo, with dwWriteThrough
// as for MoveReplacing. strFrom is opened for reading with every sharing
// allowed, retried while held. False when any step fails; strTo then stays as
// it was and the temporary file is deleted.
bool CopyWholeFile(const CString& strFrom, const CString& strTo, LPCSTR pszTemporarySuffix,
                   DWORD dwWriteThrough = MOVEFILE_WRITE_THROUGH);
