// CHttpSocket: a one-request HTTP/1.1 client over one blocking IPv4 stream
// socket, plain or inside TLS. It formats a fixed GET request, connects to
// port 80 (for https: 443 or the URL's port, then TLS), receives the reply
// header into a fixed buffer and picks field values out of it. It never
// reads the body: a user that wants the body reads it with Receive after
// ReceiveHeader, where it starts with the first body byte.
//
// An object serves exactly one request: it is built once, connected at most
// once and receives its header at most once. It lives on its user's stack,
// on the thread of its request, and is never copied or shared. Its
// connection may be one that an earlier request kept (net/ConnectionPool.h)
// and may be kept for a later one.
#pragma once

#include "platform/tls.h"
#include "platform/toolkit/toolkit.h"

class CHttpSocket {
public:
    CHttpSocket();
    virtual ~CHttpSocket();
    CHttpSocket(const CHttpSocket&) = delete;
    CHttpSocket& operator=(const CHttpSocket&) = delete;

    // Writes the GET request for the object path and server name into
    // m_szRequest and returns it, storing its length through nLength. The
    // request is 119 fixed bytes plus both texts. A request that would not
    // fit m_szRequest with its terminating zero is not formed: m_szRequest
    // stays empty and the length is 0, so nothing is ever sent for it.
    // pszExtraFields, header lines each ended by CR LF, go before the blank
    // line that ends the request; without them the bytes are the fixed ones.
    LPCSTR BuildRequest(LPCSTR pszObject, LPCSTR pszServer, int& nLength, LPCSTR pszExtraFields = nullptr);

    // Resolves the server name and connects m_sock, which the user has just
    // created, to the port (80 unless named) of its first address. 1 when
    // connected, else 0.
    int Connect(LPCSTR pszServer, int nPort = 80);

    // Starts TLS over the connected socket, verifying that the server's
    // certificate chains to a trusted root and names pszServer. 1 when
    // established; otherwise 0 and m_bIsConnected becomes 0, so nothing is
    // ever sent or received over an unverified connection. Every wait is
    // bounded by the socket's receive time-out, so set it first.
    int StartTls(LPCSTR pszServer);

    // Sends all bytes over the connection, inside TLS once it is started:
    // len, or SOCKET_ERROR.
    int Send(const char* pBuffer, int len);

    // recv over the connection, inside TLS once it is started; flags is 0 or
    // MSG_PEEK. Up to len bytes, 0 when the server has closed, SOCKET_ERROR
    // on an error or the receive time-out.
    int Receive(char* pBuffer, int len, int flags);

    // Receives the reply header until CR LF CR LF, a full m_szReplyHeader, a
    // close, an error or the receive time-out; a second call receives
    // nothing. It looks at what is queued without taking it (MSG_PEEK) and
    // then takes exactly the header's bytes, so the body's first byte stays
    // on the connection. Returns m_szReplyHeader and stores m_nHeaderLength
    // through nLength.
    LPCSTR ReceiveHeader(int& nLength);

    // Copies the value of the first occurrence of pszName anywhere in the
    // header text (a plain, case-sensitive substring that steps over
    // double-byte characters) into pszValue, zero-terminated. The value starts
    // two bytes after the name and ends before the next CR LF. Results:
    //  -1            the name does not occur; pszValue is left untouched;
    //  < -1          the value has no CR LF after it: -1 minus its start
    //                position; pszValue holds the empty text;
    //  0..nSize-1    the number of bytes copied;
    //  >= nSize      the value's length: it does not fit, nothing of it is
    //                copied and pszValue holds the empty text, so a cut value
    //                can never be taken for the whole one.
    int FindHeaderValue(LPCSTR pszName, LPSTR pszValue, int nSize);

    // Ends TLS, if started, and closes the socket. When closesocket fails, m_sock and m_bIsConnected
    // keep their values and the destructor tries once more.
    void Close();

    char m_szRequest[1024];
    // 16 KiB, the limit common servers put on their own headers: sites that
    // send security headers reach well beyond 1 KiB.
    char m_szReplyHeader[16384];
    int m_nServerPort;
    char m_szServerAddress[256];
    BOOL m_bIsConnected;
    SOCKET m_sock;  // 0: no socket
    HOSTENT* m_pHostEntry;  // owned by the resolver
    int m_nLinePos;
    BOOL m_bHeaderDone;
    int m_nHeaderLength;  // -1 until ReceiveHeader has run
    TlsStream* m_pTls;  // nullptr: plain HTTP
    CString m_strRoute;  // the pool the connection belongs to; empty until RequestReplyHeader
};

// Performs one request on a new object the way both users do: splits the URL
// with AfxParseURL, builds the request, creates the socket, connects, sets the
// 10000 ms receive time-out and, when connected, sends the request and
// receives the reply header. An https URL is fetched over verified TLS, on
// port 443 or the port it names; any other goes in plain HTTP to port 80,
// whatever port it names. When the system's settings name a proxy for the
// URL's host, the connection goes to the proxy instead: an http URL is asked
// for with the whole URL in the request line, and the proxy's own refusal
// (407, 502, 503, 504) counts as no reply header; an https URL goes through a
// CONNECT tunnel, and TLS to the server runs inside it. A URL that the parser
// rejects, or whose request does not fit, is neither connected nor sent; one
// whose tunnel or TLS cannot be established or verified is sent nothing.
// Afterwards m_bHeaderDone tells whether a header was received.
// pszExtraFields go into the request as BuildRequest takes them.
//
// The request goes over a connection that the run's pool kept for the same
// route when there is one. When that connection ends before the first byte
// of the reply (its server closed it while it waited), the request is made
// once more on a new connection, as above.
void RequestReplyHeader(CHttpSocket& http, LPCSTR pszUrl, LPCSTR pszExtraFields = nullptr);

// True when the text begins with "http", case-sensitive: the users follow
// such a Location value as a redirection (an https one over TLS).
BOOL IsRedirectionTarget(LPCSTR pszLocation);

// The most redirections one probe or download follows; a server that
// redirects in a circle would otherwise nest calls and hold one connection
// per level without end.
const int kMaxRedirections = 10;
