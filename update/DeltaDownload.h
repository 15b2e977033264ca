// A listed file staged from the delta its release offers: the delta is
// fetched and decoded against the installed file, and the result must be
// what the whole file would have been.
#pragma once

#include "update/Authenticity.h"
#include "update/ListedFiles.h"
#include "update/RunState.h"

// True when the release vouches for the file's offered delta (its digest
// and size, and the result's) and the installed file is exactly the base:
// its length, then its digest. Asked before anything is fetched.
bool CanStageFromDelta(const ListedFile& file, const SignedRelease& release);

// Downloads the offered delta (as DownloadStagedFile does, resumable), holds
// it to its listed digest, decodes it against the installed file into the
// file's staging file and holds that to the file's listed digest. The delta
// is deleted afterwards. False, with the staging file deleted and the reason
// in the run's record, on any failure: the caller then fetches the whole file
// (unless the pass was stopped meanwhile).
bool StageFromDelta(CRunState& state, const ListedFile& file, const SignedRelease& release, DWORD dwSizeBound);
