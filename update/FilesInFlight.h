// A few files of a pass worked on at once: on a link with a long round trip
// most of a small file's time is waiting, which the others fill.
#pragma once

#include "net/TransferProgress.h"

#include <cstddef>

// How many requests one pass keeps in flight.
const int kFilesInFlight = 4;

// The work on one file of a pass: false fails the pass. Called on any of the
// pass's threads, for each index once.
typedef bool (*FileWork)(void* pContext, size_t nIndex);

// Runs pfnWork(pContext, index) for every index below nCount, up to
// kFilesInFlight at once on the calling thread and threads of its own, in any
// order, and returns once all have ended: true when every one succeeded.
// After the first failure no further index is started and progress.Stop()
// tells those in flight to end. An exception that leaves a task stops the
// others the same way; once they have ended, CMemoryException is raised here
// in its place. Where no thread can be made, the calling thread works through
// the files alone.
bool RunFilesInFlight(size_t nCount, FileWork pfnWork, void* pContext, CTransferProgress& progress);
