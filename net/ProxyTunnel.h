// A CONNECT tunnel through an HTTP proxy, so that TLS to the server can run
// inside it end to end: the proxy sees the server's name and port, never a
// byte of the request.
#pragma once

#include "platform/toolkit/toolkit.h"

// Asks the proxy, to which sock is connected, for a tunnel to port nPort of
// the server and reads its answer under the socket's receive time-out, and
// in no more than 10 s in all. True
// when the proxy answered 2xx: the socket then carries the server's bytes,
// starting with the first one after the proxy's header. False for any
// refusal (407 and redirections included, never retried: no credentials are
// sent and no other proxy asked), a cut, oversized or late answer, or a
// send or receive failure.
bool OpenProxyTunnel(SOCKET sock, LPCSTR pszServer, int nPort);
