#include "net/ProxyTunnel.h"

#include <cstdio>
#include <cstring>

bool OpenProxyTunnel(SOCKET sock, LPCSTR pszServer, int nPort)
{
    if (pszServer == nullptr)
        return false;
    char szRequest[1024];
    int nLength = snprintf(szRequest, sizeof szRequest, "CONNECT %s:%d HTTP/1.1\r\nHost: %s:%d\r\n\r\n", pszServer,
                           nPort, pszServer, nPort);
    if (nLength <= 0 || nLength >= static_cast<int>(sizeof szRequest))
        return false;
    if (send(sock, szRequest, nLength, 0) != nLength)
        return false;

    // One byte per call, so that nothing of the server's own bytes is taken.
    char szReply[1024];
    int nStored = 0;
    for (;;) {
        if (nStored == static_cast<int>(sizeof szReply) || recv(sock, szReply + nStored, 1, 0) != 1)
            return false;
        ++nStored;
        if (nStored >= 4 && memcmp(szReply + nStored - 4, "\r\n\r\n", 4) == 0)
            break;
    }
    return nStored >= 12 && memcmp(szReply, "HTTP/1.", 7) == 0 && szReply[8] == ' ' && szReply[9] == '2';
}
