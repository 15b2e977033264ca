// The system's own TLS client over a connected stream socket: Schannel on
// Windows, OpenSSL's libssl elsewhere. The server's certificate must chain
// to a root that the system trusts and name the host the caller gives;
// nothing is ever sent or received over a connection that fails either.
//
// A stream belongs to one thread at a time. The socket stays the caller's:
// it must outlive the stream and is closed by the caller after TlsClose.
#pragma once

#include "platform/system.h"

struct TlsStream;

// Performs the handshake over the connected socket, naming pszHost to the
// server (SNI) and checking the certificate against it. Every wait for the
// server is bounded by the socket's receive time-out. nullptr when the
// handshake or the certificate check fails, or the server is no TLS server;
// the socket is then not fit for anything but closing. The server is held to
// the policy of platform/tls/policy.h; a host that is an IPv4 address is
// matched against the certificate's IP entries. When ppszRefusal is given,
// it receives why the stream could not be opened (a constant text, for a
// report), or nullptr on success.
TlsStream* TlsOpen(SOCKET sock, const char* pszHost, const char** ppszRefusal = nullptr);

// Sends all len bytes, as a blocking send does: len, or SOCKET_ERROR.
int TlsSend(TlsStream* pStream, const char* pBuffer, int len);

// Receives as recv does, over the decrypted bytes: up to len bytes once at
// least one is there, 0 when the server has closed the connection, or
// SOCKET_ERROR (WSAGetLastError WSAETIMEDOUT when the receive time-out
// expired). flags is 0 or MSG_PEEK; a peek returns the bytes that the next
// receive will return, without consuming them.
int TlsReceive(TlsStream* pStream, char* pBuffer, int len, int flags);

// Ends the stream and frees it; nullptr is allowed. Sends no more data.
void TlsClose(TlsStream* pStream);
