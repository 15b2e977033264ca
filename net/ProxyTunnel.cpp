#include "net/ProxyTunnel.h"

#include "platform/toolkit/textrules.h"

#include <cstring>

namespace {

// The whole answer comes within the socket's receive time-out: a proxy that
// sends a byte now and then must not hold the tunnel for hours.
const DWORD kAnswerDeadlineMs = 10000;

}  // namespace

bool OpenProxyTunnel(SOCKET sock, LPCSTR pszServer, int nPort)
{
    if (pszServer == nullptr)
        return false;
    char szPort[12];
    FormatDecimal(static_cast<DWORD>(nPort), szPort);
    LPCSTR pieces[] = {"CONNECT ", pszServer, ":", szPort, " HTTP/1.1\r\nHost: ", pszServer, ":", szPort, "\r\n\r\n"};
    char szRequest[1024];
    size_t nUsed = 0;
    for (LPCSTR pszPiece : pieces) {
        size_t nPiece = strlen(pszPiece);
        if (nPiece >= sizeof szRequest - nUsed)
            return false;
        memcpy(szRequest + nUsed, pszPiece, nPiece);
        nUsed += nPiece;
    }
    int nLength = static_cast<int>(nUsed);
    if (send(sock, szRequest, nLength, 0) != nLength)
        return false;

    // One byte per call, so that nothing of the server's own bytes is taken.
    char szReply[1024];
    int nStored = 0;
    const DWORD dwStart = GetTickCount();
    for (;;) {
        if (nStored == static_cast<int>(sizeof szReply) || GetTickCount() - dwStart > kAnswerDeadlineMs ||
            recv(sock, szReply + nStored, 1, 0) != 1)
            return false;
        ++nStored;
        if (EndsHeader(szReply, nStored))
            break;
    }
    const char* pszStatus = ReplyStatus(szReply, nStored);
    return pszStatus != nullptr && memcmp(szReply, "HTTP/1.", 7) == 0 && szReply[8] == ' ' && pszStatus[0] == '2';
}
