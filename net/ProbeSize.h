// The size probe: the length of a file on the update server, learned from
// the reply header of a GET request whose body is never read.
#pragma once

#include "platform/toolkit/toolkit.h"

// Returns the Content-Length of the reply to strUrl, whatever its status,
// following a reply that DecideRedirection follows (at most kMaxRedirections
// times). Every failure gives 0: no header, no field (a chunked reply among
// them), a value that is not a number, a value too long for its buffer, a URL
// the parser rejects, too many redirections. Blocks the calling thread; shows
// nothing and raises nothing of its own.
LONG ProbeSize(CString strUrl);
