// One GET of a web page through the system's internet session: WinInet on
// Windows, libcurl elsewhere. The system's proxy settings route it (the
// per-user Internet Settings there, libcurl's proxy variables here), and the
// session's own defaults govern what the caller does not set: redirections
// are followed, an https server must show a certificate that chains to a
// trusted root and names the host, a server that stays silent ends the fetch
// after the session's time-outs, and nothing is answered from a cache.
#pragma once

#include <stddef.h>

// Takes the body's bytes in the order they came, in blocks of any size.
class WebPageSink {
public:
    // False ends the fetch as a failure.
    virtual bool Receive(const char* pBytes, size_t nBytes) = 0;

protected:
    ~WebPageSink() = default;
};

// GETs pszUrl, an absolute http or https URL, with the extra header lines
// pszHeaders ("Name: value" lines, each ended by CR LF, a Host line among
// them) in place of the session's own lines of those names. A body in gzip or
// deflate is decoded when the lines ask for that coding; the body of an
// error status is a body like any other. pszAgent names the session.
//
// True once the whole body has been handed to the sink. False on any
// failure: the session or the URL refused, no connection, no reply or one
// that is no HTTP, a reply that still names a content coding (one the
// session did not decode), a body cut off or undecodable, the sink refusing
// a block. The bytes handed over before a failure are then no page. Blocks
// the calling thread until then; any thread may call it.
bool FetchWebPage(const char* pszAgent, const char* pszUrl, const char* pszHeaders, WebPageSink& sink);
