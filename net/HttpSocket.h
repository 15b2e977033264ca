// CHttpSocket: a one-request HTTP/1.1 client over one blocking IPv4 stream
// socket. It formats a fixed GET request, connects to port 80, receives the
// reply header into a fixed buffer and picks field values out of it. It
// never reads the body: a user that wants the body reads it from m_sock
// after ReceiveHeader, where it starts with the first body byte.
//
// An object serves exactly one request: it is built once, connected at most
// once and receives its header at most once. It lives on its user's stack,
// on the worker thread, and is never copied or shared.
#pragma once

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
    LPCSTR BuildRequest(LPCSTR pszObject, LPCSTR pszServer, int& nLength);

    // Resolves the server name and connects m_sock, which the user has just
    // created, to port 80 of its first address. 1 when connected, else 0.
    int Connect(LPCSTR pszServer);

    // Receives the reply header until CR LF CR LF, a full m_szReplyHeader, a
    // close, an error or the receive time-out; a second call receives
    // nothing. It looks at what is queued without taking it and then takes
    // exactly the header's bytes, so the body's first byte stays on the
    // socket. Returns m_szReplyHeader and stores m_nHeaderLength through
    // nLength.
    LPCSTR ReceiveHeader(int& nLength);

    // Takes up to nLength reply bytes from the connection into pBuffer, as
    // recv does: the count, 0 once the peer has closed, SOCKET_ERROR on an
    // error or when the receive time-out expires with nothing queued. With
    // bPeek the bytes stay queued and the next call gets them again. Every
    // byte of the reply header passes through here.
    int Receive(LPSTR pBuffer, int nLength, BOOL bPeek);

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

    // Closes the socket. When closesocket fails, m_sock and m_bIsConnected
    // keep their values and the destructor tries once more.
    void Close();

    char m_szRequest[1024];
    char m_szReplyHeader[1024];
    int m_nServerPort;
    char m_szServerAddress[256];
    BOOL m_bIsConnected;
    SOCKET m_sock;  // 0: no socket
    HOSTENT* m_pHostEntry;  // owned by the resolver
    int m_nLinePos;
    BOOL m_bHeaderDone;
    int m_nHeaderLength;  // -1 until ReceiveHeader has run
};

// Performs one request on a new object the way both users do: splits the URL
// with AfxParseURL, builds the request, creates the socket, connects, sets the
// 10000 ms receive time-out and, when connected, sends the request and
// receives the reply header. The connection always goes to port 80, whatever
// port or scheme the URL names. A URL that the parser rejects, or whose
// request does not fit, is neither connected nor sent. Afterwards
// m_bHeaderDone tells whether a header was received.
void RequestReplyHeader(CHttpSocket& http, LPCSTR pszUrl);

// The standard C decimal conversion of a field value: leading white space,
// an optional sign, digits up to the first other character; 0 without
// digits; a number outside the signed 32-bit range gives the nearest bound.
LONG ParseDecimal(LPCSTR pszText);

// True when the text begins with "http", case-sensitive: the users follow
// such a Location value as a redirection (https too, over plain HTTP).
BOOL IsRedirectionTarget(LPCSTR pszLocation);

// The most redirections one probe or download follows; a server that
// redirects in a circle would otherwise nest calls and hold one connection
// per level without end.
const int kMaxRedirections = 10;
