#include "net/HttpSocket.h"

#include "net/ConnectionPool.h"
#include "net/ProxyTunnel.h"
#include "platform/proxy.h"
#include "platform/toolkit/runlog.h"
#include "platform/toolkit/textrules.h"

#include <atomic>
#include <cstring>

namespace {

// TCP's number from the protocols database, looked up once: it never
// changes, and under Wine each lookup opens and reads the database file.
// Some systems have no protocols database; TCP's number is fixed.
int TcpProtocolNumber()
{
    static std::atomic<int> s_nProtocol{0};
    int nProtocol = s_nProtocol.load(std::memory_order_relaxed);
    if (nProtocol == 0) {
        PROTOENT* pProtocol = getprotobyname("tcp");
        nProtocol = pProtocol != nullptr ? pProtocol->p_proto : IPPROTO_TCP;
        s_nProtocol.store(nProtocol, std::memory_order_relaxed);
    }
    return nProtocol;
}

const DWORD kReceiveTimeoutMs = 10000;

// Appends a zero-terminated text to the request; false when it would not
// fit with the terminating zero.
bool AppendText(char* pszBuffer, size_t nSize, size_t& nUsed, LPCSTR pszText)
{
    size_t nLength = strlen(pszText);
    if (nLength >= nSize - nUsed)
        return false;
    memcpy(pszBuffer + nUsed, pszText, nLength + 1);
    nUsed += nLength;
    return true;
}

// The length of the header text: the received bytes up to the first zero,
// never beyond the bytes received.
int HeaderTextLength(const char* pszHeader, int nReceived)
{
    if (nReceived <= 0)
        return 0;
    const void* pZero = memchr(pszHeader, 0, static_cast<size_t>(nReceived));
    return pZero == nullptr ? nReceived : static_cast<int>(static_cast<const char*>(pZero) - pszHeader);
}

// The position of the first occurrence of the name at a character start,
// stepping over double-byte characters as wholes, or -1.
int FindName(const char* pszText, int nTextLength, LPCSTR pszName, int nNameLength)
{
    int nPos = 0;
    while (nPos + nNameLength <= nTextLength) {
        if (memcmp(pszText + nPos, pszName, static_cast<size_t>(nNameLength)) == 0)
            return nPos;
        if (IsDBCSLeadByte(static_cast<BYTE>(pszText[nPos])) && nPos + 1 < nTextLength)
            nPos += 2;
        else
            nPos += 1;
    }
    return -1;
}

// Through a proxy these statuses are the proxy's own: it wants credentials,
// which are never sent, or it could not get an answer from the server. The
// server itself never replied, so there is no reply header to use.
bool IsProxyRefusal(const CHttpSocket& http)
{
    const char* pszStatus = ReplyStatus(http.m_szReplyHeader, http.m_nHeaderLength);
    if (pszStatus == nullptr || memcmp(http.m_szReplyHeader, "HTTP/", 5) != 0)
        return false;
    return memcmp(pszStatus, "407", 3) == 0 || memcmp(pszStatus, "502", 3) == 0 ||
           memcmp(pszStatus, "503", 3) == 0 || memcmp(pszStatus, "504", 3) == 0;
}

// How many of the nQueued bytes that follow the nStored bytes already taken
// belong to the header: up to and including the first CR LF CR LF that ends
// among them (bEnded), or all of them.
int HeaderBytesIn(const char* pszHeader, int nStored, int nQueued, bool& bEnded)
{
    int nEnd = nStored + nQueued;
    for (int nPos = nStored + 1 > 4 ? nStored + 1 : 4; nPos <= nEnd; ++nPos) {
        if (EndsHeader(pszHeader, nPos)) {
            bEnded = true;
            return nPos - nStored;
        }
    }
    bEnded = false;
    return nQueued;
}

// Writes the four bytes as dotted decimal text, at most 16 bytes with the
// terminating zero.
void FormatDottedAddress(const unsigned char* pAddress, char* pszText)
{
    char* pszNext = pszText;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            *pszNext++ = '.';
        pszNext += FormatDecimal(pAddress[i], pszNext);
    }
}

// Creates the socket and connects it (to the proxy when one is given), sets
// the receive time-out, opens the proxy's tunnel for https and starts TLS.
// Afterwards m_bIsConnected tells whether the request can be sent.
void OpenConnection(CHttpSocket& http, LPCSTR pszServer, int nServerPort, bool bSecure, const ProxyServer* pProxy)
{
    if (!http.m_bIsConnected) {
        SOCKET sock = socket(AF_INET, SOCK_STREAM, TcpProtocolNumber());
        http.m_sock = sock == INVALID_SOCKET ? 0 : sock;
    }
    if (pProxy != nullptr)
        http.Connect(pProxy->szHost, pProxy->nPort);
    else
        http.Connect(pszServer, nServerPort);
    DWORD dwTimeout = kReceiveTimeoutMs;
    setsockopt(http.m_sock, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&dwTimeout), sizeof dwTimeout);
    if (bSecure && pProxy != nullptr && http.m_bIsConnected && !OpenProxyTunnel(http.m_sock, pszServer, nServerPort))
        http.m_bIsConnected = 0;
    if (bSecure)
        http.StartTls(pszServer);
}

// Sends the built request over the connection and receives the reply header.
void ExchangeRequest(CHttpSocket& http)
{
    if (http.m_bIsConnected) {
        int nSent = http.Send(http.m_szRequest, static_cast<int>(strlen(http.m_szRequest)));
        if (nSent != SOCKET_ERROR) {
            int nHeaderLength = 0;
            http.ReceiveHeader(nHeaderLength);
        }
    }
}

}  // namespace

CHttpSocket::CHttpSocket()
    : m_nServerPort(80),
      m_bIsConnected(0),
      m_sock(0),
      m_pHostEntry(nullptr),
      m_nLinePos(0),
      m_bHeaderDone(0),
      m_nHeaderLength(-1),
      m_pTls(nullptr)
{
    memset(m_szRequest, 0, sizeof m_szRequest);
    memset(m_szReplyHeader, 0, sizeof m_szReplyHeader);
    memset(m_szServerAddress, 0, sizeof m_szServerAddress);
}

CHttpSocket::~CHttpSocket()
{
    Close();
}

LPCSTR CHttpSocket::BuildRequest(LPCSTR pszObject, LPCSTR pszServer, int& nLength, LPCSTR pszExtraFields)
{
    memset(m_szRequest, 0, sizeof m_szRequest);
    LPCSTR pieces[] = {
        "GET ", pszObject != nullptr ? pszObject : "", " HTTP/1.1\r\n",
        "Host:", pszServer != nullptr ? pszServer : "", "\r\n",
        "Accept:*/*\r\n",
        "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n",
        "Connection:Keep-Alive\r\n",
        pszExtraFields != nullptr ? pszExtraFields : "",
        "\r\n",
    };
    size_t nUsed = 0;
    for (LPCSTR pszPiece : pieces) {
        if (!AppendText(m_szRequest, sizeof m_szRequest, nUsed, pszPiece)) {
            // A cut request would ask for another object or name another
            // server, so none is formed at all.
            memset(m_szRequest, 0, sizeof m_szRequest);
            nUsed = 0;
            break;
        }
    }
    nLength = static_cast<int>(nUsed);
    return m_szRequest;
}

int CHttpSocket::Connect(LPCSTR pszServer, int nPort)
{
    if (pszServer == nullptr || m_sock == 0)
        return 0;
    m_nServerPort = nPort;
    m_pHostEntry = gethostbyname(pszServer);
    if (m_pHostEntry == nullptr || m_pHostEntry->h_addr_list == nullptr || m_pHostEntry->h_addr_list[0] == nullptr) {
        RunLog(CString("cannot reach ") + pszServer + ": the name is not found");
        return 0;
    }
    const unsigned char* pAddress = reinterpret_cast<const unsigned char*>(m_pHostEntry->h_addr_list[0]);
    FormatDottedAddress(pAddress, m_szServerAddress);

    SOCKADDR_IN remote;
    memset(&remote, 0, sizeof remote);
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<u_short>(nPort));
    memcpy(&remote.sin_addr, pAddress, 4);
    if (connect(m_sock, reinterpret_cast<const SOCKADDR*>(&remote), sizeof remote) == SOCKET_ERROR) {
        RunLog(CString("cannot reach ") + pszServer + " at " + m_szServerAddress + " port " +
               RunLogNumber(static_cast<DWORD>(nPort)) + ": connection failed (error " +
               RunLogNumber(static_cast<DWORD>(WSAGetLastError())) + ")");
        return 0;
    }
    m_bIsConnected = 1;
    return 1;
}

int CHttpSocket::StartTls(LPCSTR pszServer)
{
    if (m_bIsConnected && m_pTls == nullptr) {
        const char* pszRefusal = nullptr;
        m_pTls = TlsOpen(m_sock, pszServer, &pszRefusal);
        if (m_pTls == nullptr)
            RunLog(CString("TLS with ") + pszServer + " failed: " + (pszRefusal != nullptr ? pszRefusal : "no reason"));
    }
    if (m_pTls == nullptr)
        m_bIsConnected = 0;
    return m_pTls != nullptr ? 1 : 0;
}

int CHttpSocket::Send(const char* pBuffer, int len)
{
    return m_pTls != nullptr ? TlsSend(m_pTls, pBuffer, len) : send(m_sock, pBuffer, len, 0);
}

int CHttpSocket::Receive(char* pBuffer, int len, int flags)
{
    return m_pTls != nullptr ? TlsReceive(m_pTls, pBuffer, len, flags) : recv(m_sock, pBuffer, len, flags);
}

LPCSTR CHttpSocket::ReceiveHeader(int& nLength)
{
    if (!m_bHeaderDone) {
        const int nBound = static_cast<int>(sizeof m_szReplyHeader);
        int nStored = 0;
        int nLooked = 0;
        bool bEnded = false;
        while (!bEnded && nStored < nBound) {
            int nQueued = Receive(m_szReplyHeader + nStored, nBound - nStored, MSG_PEEK);
            if (nQueued <= 0)
                break;
            if (nStored + nQueued > nLooked)
                nLooked = nStored + nQueued;
            int nTake = HeaderBytesIn(m_szReplyHeader, nStored, nQueued, bEnded);
            // The bytes are queued already, so taking them does not wait.
            int nTaken = 0;
            while (nTaken < nTake) {
                int nCount = Receive(m_szReplyHeader + nStored + nTaken, nTake - nTaken, 0);
                if (nCount <= 0)
                    break;
                nTaken += nCount;
            }
            nStored += nTaken;
            if (nTaken < nTake)
                break;
        }
        // Body bytes that were only looked at do not stay behind the header:
        // the buffer holds the header and zeros, as if read byte by byte.
        memset(m_szReplyHeader + nStored, 0, static_cast<size_t>(nLooked - nStored));
        m_nHeaderLength = nStored;
        m_bHeaderDone = 1;
    }
    nLength = m_nHeaderLength;
    return m_szReplyHeader;
}

int CHttpSocket::FindHeaderValue(LPCSTR pszName, LPSTR pszValue, int nSize)
{
    if (pszName == nullptr)
        return -1;
    int nTextLength = HeaderTextLength(m_szReplyHeader, m_nHeaderLength);
    int nNameLength = static_cast<int>(strlen(pszName));
    int nNamePos = FindName(m_szReplyHeader, nTextLength, pszName, nNameLength);
    if (nNamePos < 0)
        return -1;

    int nStart = nNamePos + nNameLength + 2;
    int nEnd = -1;
    for (int nPos = nStart; nPos + 1 < nTextLength; ++nPos) {
        if (m_szReplyHeader[nPos] == '\r' && m_szReplyHeader[nPos + 1] == '\n') {
            nEnd = nPos;
            break;
        }
    }
    if (pszValue != nullptr && nSize > 0)
        pszValue[0] = '\0';
    if (nEnd < 0)
        return -1 - nStart;
    int nValueLength = nEnd - nStart;
    if (pszValue == nullptr || nValueLength >= nSize)
        return nValueLength;
    memcpy(pszValue, m_szReplyHeader + nStart, static_cast<size_t>(nValueLength));
    pszValue[nValueLength] = '\0';
    return nValueLength;
}

void CHttpSocket::Close()
{
    TlsClose(m_pTls);
    m_pTls = nullptr;
    if (m_sock == 0 || closesocket(m_sock) != SOCKET_ERROR) {
        m_sock = 0;
        m_bIsConnected = 0;
    }
}

void RequestReplyHeader(CHttpSocket& http, LPCSTR pszUrl, LPCSTR pszExtraFields)
{
    DWORD dwServiceType = 0;
    CString strServer;
    CString strObject;
    INTERNET_PORT nPort = 0;
    if (!AfxParseURL(pszUrl, dwServiceType, strServer, strObject, nPort))
        return;
    bool bSecure = dwServiceType == AFX_INET_SERVICE_HTTPS;
    ProxyServer proxy;
    bool bProxy = FindProxyForHost(bSecure ? "https" : "http", strServer, proxy);
    // Through a proxy a plain request names the whole URL; the header lines
    // stay as they are. An https request goes inside a tunnel, unchanged.
    CString strTarget = bProxy && !bSecure ? "http://" + strServer + strObject : strObject;
    int nRequestLength = 0;
    http.BuildRequest(strTarget, strServer, nRequestLength, pszExtraFields);
    if (nRequestLength == 0)
        return;

    int nServerPort = bSecure ? nPort : 80;
    CString strRoute = CString(bSecure ? "https://" : "http://") + strServer + ":" +
                       RunLogNumber(static_cast<DWORD>(nServerPort));
    if (bProxy)
        strRoute += CString(" via ") + proxy.szHost + ":" + RunLogNumber(static_cast<DWORD>(proxy.nPort));
    bool bKept = !http.m_bIsConnected && TakeKeptConnection(http, strRoute);
    if (!bKept)
        OpenConnection(http, strServer, nServerPort, bSecure, bProxy ? &proxy : nullptr);
    ExchangeRequest(http);
    // Every request is a GET, so one that a kept connection lost before any
    // reply byte can simply be made again.
    if (bKept && http.m_nHeaderLength <= 0) {
        http.Close();
        http.m_bHeaderDone = 0;
        http.m_nHeaderLength = -1;
        OpenConnection(http, strServer, nServerPort, bSecure, bProxy ? &proxy : nullptr);
        ExchangeRequest(http);
    }
    http.m_strRoute = strRoute;
    // Inside a tunnel every reply is the server's own.
    if (bProxy && !bSecure && IsProxyRefusal(http)) {
        http.Close();
        memset(http.m_szReplyHeader, 0, sizeof http.m_szReplyHeader);
        http.m_nHeaderLength = -1;
        http.m_bHeaderDone = 0;
    }
}

BOOL IsRedirectionTarget(LPCSTR pszLocation)
{
    return pszLocation != nullptr && strncmp(pszLocation, "http", 4) == 0;
}
