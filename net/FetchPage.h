// The page fetch: one GET through the system's internet session, whose body
// comes back as text.
#pragma once

#include "platform/toolkit/toolkit.h"

// Appends the body of the page at strUrl to strText, each line (split at line
// feeds, which are dropped) followed by "\r\n". A reply in gzip or deflate is
// decoded; one that names any other content coding is a failure. On any
// failure strText stays as it was; the caller cannot tell a failure from an
// empty body. Blocks the calling thread until the body has been read or the
// session gave up.
void FetchPage(CString strUrl, CString& strText);

// The extra request header lines the fetch sends for a server, each ended by
// "\r\n": 179 bytes plus the length of strHost.
CString BuildFetchHeaders(const CString& strHost);
