// The one redirection rule of the size probe and the file download: whether
// a reply sends its request on to another URL, and to which, and the one
// loop that follows such replies to the reply that answers the request.
#pragma once

#include "net/HttpSocket.h"

// The user of the reply that a chain of redirections ends in: the size probe
// reads its length, the download its body.
class CFinalReply {
public:
    // Called once, with the connection of the reply that is not followed
    // on; returns the request's result. It may read the body and may close
    // the connection.
    virtual int Use(CHttpSocket& http, const CString& strUrl) = 0;

protected:
    ~CFinalReply() = default;
};

// Requests strUrl (RequestReplyHeader) and follows every reply that
// DecideRedirection follows, at most kMaxRedirections times. Each level's
// connection stays open until the level it redirected to has returned, and
// is closed then. The first reply that is not followed goes to reply.Use,
// whose result is returned; its connection is closed when Use returns, if Use
// did not close it. nFailure is returned, and Use never called, when a reply
// brings no header (with bWholeHeader, no header ended by CR LF CR LF), when
// a redirection is refused and past the bound. Every request, the
// redirected ones too, carries pszExtraFields (see BuildRequest). Worker
// thread only; blocks.
int FollowRedirections(const CString& strUrl, bool bWholeHeader, CFinalReply& reply, int nFailure,
                       LPCSTR pszExtraFields = nullptr);

enum RedirectDecision {
    kRedirectNone,  // the reply is the answer itself
    kRedirectFollow,  // the request goes on to strTarget
    kRedirectRefused,  // the reply names a target that must not be used
};

// Looks up "Location" in the received header (the substring rule of
// FindHeaderValue, so a Content-Location ahead of it counts) and decides:
//  - a value that begins with "http" is followed as it is, whatever the
//    status (https too, over plain HTTP), except that a request to an https
//    URL is never sent on to one that is not https: that is refused;
//  - a reference without a scheme (an absolute path such as /files/Core.bin,
//    a relative path, a query, a network path //host/path) is followed, when
//    the status is a redirection (3xx), to the URL it names seen from
//    strRequestUrl, the URL that was asked for;
//  - a value too long for the 256-byte value text is refused, since a cut
//    URL is another URL; so is a reference that cannot be resolved;
//  - anything else (no field, another scheme, a reference in a reply that
//    is no redirection) is not followed.
RedirectDecision DecideRedirection(CHttpSocket& http, const CString& strRequestUrl, CString& strTarget);

// The absolute URL that a reference without a scheme names when it is met
// in the reply to strBaseUrl (an absolute URL "scheme://authority/path?q"),
// with "." and ".." segments removed and any fragment dropped. FALSE when
// strBaseUrl is not of that form or the reference has a scheme.
BOOL ResolveReference(const CString& strBaseUrl, LPCSTR pszReference, CString& strTarget);
