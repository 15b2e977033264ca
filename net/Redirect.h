// The one redirection rule of the size probe and the file download: whether
// a reply sends its request on to another URL, and to which.
#pragma once

#include "net/HttpSocket.h"

enum RedirectDecision {
    kRedirectNone,  // the reply is the answer itself
    kRedirectFollow,  // the request goes on to strTarget
    kRedirectRefused,  // the reply names a target that must not be used
};

// Looks up "Location" in the received header (the substring rule of
// FindHeaderValue, so a Content-Location ahead of it counts) and decides:
//  - a value that begins with "http" is followed as it is, whatever the
//    status (https too, over plain HTTP);
//  - a reference without a scheme (an absolute path such as /files/Core.bin,
//    a relative path, a query, a network path //host/path) is followed, when
//    the status is a redirection (3xx), to the URL it names seen from
//    strRequestUrl, the URL that was asked for;
//  - a value too long for the 256-byte value text is refused, since a cut
//    URL is another URL; so is a reference that cannot be resolved;
//  - anything else (no field, another scheme, a reference in a reply that
//    is no redirection) is not followed.
// Callers bound the chain to kMaxRedirections.
RedirectDecision DecideRedirection(CHttpSocket& http, const CString& strRequestUrl, CString& strTarget);

// The absolute URL that a reference without a scheme names when it is met
// in the reply to strBaseUrl (an absolute URL "scheme://authority/path?q"),
// with "." and ".." segments removed and any fragment dropped. FALSE when
// strBaseUrl is not of that form or the reference has a scheme.
BOOL ResolveReference(const CString& strBaseUrl, LPCSTR pszReference, CString& strTarget);
