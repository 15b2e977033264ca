// The download pass: every listed file measured, then downloaded into its
// staging file while the progress bar moves, a few files at once.
#pragma once

#include "net/ProbeSize.h"
#include "update/Authenticity.h"
#include "update/ListedFiles.h"
#include "update/RunState.h"

// Measures and downloads every file into its staging file, up to
// kFilesInFlight at once in each of the two passes; a reply that announces
// another length than the release lists for it fails. A size the release
// lists (every one of a signed release) is not probed, and a small file
// whose probe brought its whole body (CKeptBody) is not requested again. A
// file whose installed copy is the base of the delta its release offers is
// made from the delta (DeltaDownload.h), and fetched whole in the same pass
// where that fails; the progress total counts what is fetched. Returns
// false, after the failure message, once a download has failed: the others
// are stopped, and only after all of them have ended.
bool RunDownloadPass(CRunState& state, const ListedFiles& files, const SignedRelease& release);

// Writes a kept body into the file's staging file (forgetting any resume
// record beside it) and counts its bytes into
// nDownloaded, as its download would have; false, with the file perhaps
// written in part, when the file cannot be written: it is then downloaded,
// and that download says why in the run's record.
bool StoreKeptBody(const CKeptBody& kept, const ListedFile& file, LONG& nDownloaded);

// The most that a download without a length (a chunked one) may write to
// strStagingPath: the size its probe announced where one was (nProbed above
// 0), never more than kMaxDownloadBytes, and never more than the room the
// staging file's disk has less kDiskMargin.
const DWORD kMaxDownloadBytes = 1024UL * 1024 * 1024;
const ULONGLONG kDiskMargin = 64ULL * 1024 * 1024;
DWORD DownloadSizeBound(LONG nProbed, const CString& strStagingPath);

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
