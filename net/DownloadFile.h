// The file download: one file from the update server into a local file,
// counting the bytes into the shared byte counter and moving the progress
// bar as the time rule allows.
#pragma once

#include "net/Resume.h"
#include "net/TransferProgress.h"
#include "platform/toolkit/toolkit.h"

// Fetches strUrl into strLocalPath; 0 on success, -1 on failure. A reply
// that DecideRedirection follows is followed with the same arguments (at most
// kMaxRedirections times). The body is read by its Content-Length or, when
// the reply is chunked, by its chunks. Every received block is written at
// once and the length of its body bytes added to *pnDownloaded (wrapping at
// 32 bits). After a block,
// PBM_SETPOS with *pnDownloaded / 1024 is sent to pProgress->m_hProgress when
// more than 5000 ms have passed since pProgress->m_dwStartTick, or more than
// 2000 ms and this call has received more than 10240 bytes.
//
// Refused with -1 and no local file opened: no complete reply header, a
// status other than 2xx that is not followed, neither a Content-Length field
// nor chunking, a transfer coding other than chunked, a Content-Length or
// Location value too long for its buffer, a URL the parser rejects, too many
// redirections. A failure after the file was opened (a cut or malformed body
// among them) leaves it closed with the body bytes received so far. The bar
// is reached only through its window handle.
//
// With nExpectedSize 0 or more, the final reply must announce exactly that
// Content-Length, or the download fails as above, before any byte of the
// body is read; a chunked body fails as soon as it would grow past that size
// and when it ends short of it: a file whose size was signed is never longer.
// Whatever it is signed to, a chunked body fails, before the extra bytes are
// written, as soon as it would grow past dwSizeBound.
//
// A transfer cut after body bytes arrived (a reset, the receive time-out, a
// close before the length or the last chunk) whose first reply carried a
// validator (FindResumeValidator) is resumed on a new connection with Range
// and If-Range: a 206 that ContinuesResumePoint is appended, a whole 2xx
// reply starts the file again, anything else fails as above. Resumes wait
// ResumeWaitMs first; they end after an attempt that brings no body byte, and
// after kMaxResumes in a row of which none brought kResumeProgressBytes.
// *pnDownloaded holds each byte of the file once, kept ones included. With
// pRecord, the transfer starts from the point it loads when that names
// strUrl, keeps its point there at least every kResumeProgressBytes and at a
// cut (the bytes flushed first), and forgets it when the file is whole or
// starts again; without, it resumes only within this call.
//
// Several downloads may run at once on threads of their own, sharing one
// counter and one pProgress; once pProgress->Stop() was called, each ends
// with -1 before its next block.
int DownloadFile(CString strUrl, LONG* pnDownloaded, CString strLocalPath, const CTransferProgress* pProgress,
                 LONG nExpectedSize = -1, DWORD dwSizeBound = 0xFFFFFFFF, CResumeRecord* pRecord = nullptr);
