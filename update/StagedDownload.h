// One listed file into its staging file, picking up what a former run
// staged of it: the pass measures and downloads each file through these.
#pragma once

#include "net/ProbeSize.h"
#include "update/Authenticity.h"
#include "update/ListedFiles.h"
#include "update/RunState.h"

// The length the pass counts for the file: the total its resume record
// names for its URL, which needs no request, else what ProbeSize says (with
// pKept, keeping a small body as ProbeSize does).
LONG MeasureStagedFile(const ListedFile& file, CKeptBody* pKept = nullptr);

// Downloads the file as DownloadFile does, into its staging file with its
// resume record beside it. In a signed build a file that was resumed, from
// this run or a former one, is checked against its digest at once: one that
// fails it is deleted and fetched whole once more, its bytes counted once.
// 0 on success, -1 on failure.
int DownloadStagedFile(CRunState& state, const ListedFile& file, const SignedRelease& release, DWORD dwSizeBound);
