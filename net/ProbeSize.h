// The size probe: the length of a file on the update server, learned from
// the reply header of a GET request. A small file's body, which the server
// sends along with the header anyway, may be kept as the file's download.
#pragma once

#include "platform/toolkit/toolkit.h"

// The whole body of a file that came with its probe, so that the file is not
// requested again.
struct CKeptBody {
    // The largest body a probe keeps: a larger one is most likely still on
    // its way when the header has arrived, and its probe ends after the header.
    static const DWORD kMaxLength = 65536;

    bool m_bKept = false;
    CString m_strBytes;  // the body, exactly its Content-Length of bytes
};

// Returns the Content-Length of the reply to strUrl, whatever its status,
// following a reply that DecideRedirection follows (at most kMaxRedirections
// times). Every failure gives 0: no header, no field (a chunked reply among
// them), a value that is not a number, a value too long for its buffer, a URL
// the parser rejects, too many redirections. Blocks the calling thread; shows
// nothing and raises nothing of its own; any thread may call it.
//
// With pKept, a final reply that the download would take as it is (a whole
// header, a 2xx status, no transfer coding) and whose Content-Length is at
// most CKeptBody::kMaxLength has its body read too: once all of it has
// arrived it is kept there, m_bKept is true and the run's record gets the
// file's line, as its download would have written it. A body cut short or
// silent past the receive time-out is simply not kept. Any other reply ends
// after its header, as without pKept.
LONG ProbeSize(CString strUrl, CKeptBody* pKept = nullptr);
