#include "net/ProxyTunnel.h"

#include <cstring>

namespace {

// Writes the number in decimal, with a minus sign when negative, at most 12
// bytes with the terminating zero. Written by hand: the C runtime's
// formatter would be a large part of Update.exe.
void FormatDecimal(int nValue, char* pszText)
{
    char szDigits[11];
    int nCount = 0;
    unsigned int nMagnitude = nValue < 0 ? 0u - static_cast<unsigned int>(nValue) : static_cast<unsigned int>(nValue);
    do {
        szDigits[nCount++] = static_cast<char>('0' + nMagnitude % 10);
        nMagnitude /= 10;
    } while (nMagnitude != 0);
    if (nValue < 0)
        *pszText++ = '-';
    while (nCount > 0)
        *pszText++ = szDigits[--nCount];
    *pszText = '\0';
}

}  // namespace

bool OpenProxyTunnel(SOCKET sock, LPCSTR pszServer, int nPort)
{
    if (pszServer == nullptr)
        return false;
    char szPort[12];
    FormatDecimal(nPort, szPort);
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
    for (;;) {
        if (nStored == static_cast<int>(sizeof szReply) || recv(sock, szReply + nStored, 1, 0) != 1)
            return false;
        ++nStored;
        if (nStored >= 4 && memcmp(szReply + nStored - 4, "\r\n\r\n", 4) == 0)
            break;
    }
    return nStored >= 12 && memcmp(szReply, "HTTP/1.", 7) == 0 && szReply[8] == ' ' && szReply[9] == '2';
}
