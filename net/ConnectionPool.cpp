#include "net/ConnectionPool.h"

#include "net/HttpSocket.h"
#include "platform/toolkit/textrules.h"

#include <cstring>

namespace {

void CloseConnection(const PooledConnection& connection)
{
    TlsClose(connection.pTls);
    closesocket(connection.sock);
}

// An idle connection has nothing to read. Once it has, its server closed it
// (a kept connection's usual end) or sent bytes no request asked for, which
// the next reply would be mistaken for.
bool IsQuiet(SOCKET sock)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(sock, &readable);
    timeval noWait = {0, 0};
    return select(0, &readable, NULL, NULL, &noWait) == 0;
}

// Whether a Connection field's value lists the token "close".
bool ListsClose(const char* pValue, int nValue)
{
    int nStart = 0;
    while (nStart <= nValue) {
        int nEnd = nStart;
        while (nEnd < nValue && pValue[nEnd] != ',')
            ++nEnd;
        const char* pToken = pValue + nStart;
        int nToken = nEnd - nStart;
        TrimBlanks(pToken, nToken);
        if (EqualsNoCase(pToken, static_cast<size_t>(nToken), "close"))
            return true;
        nStart = nEnd + 1;
    }
    return false;
}

}  // namespace

CConnectionPool::CConnectionPool() : m_nCount(0)
{
    InitializeCriticalSection(&m_lock);
}

CConnectionPool::~CConnectionPool()
{
    Empty();
    DeleteCriticalSection(&m_lock);
}

bool CConnectionPool::Take(LPCSTR pszRoute, PooledConnection& connection)
{
    for (;;) {
        bool bFound = false;
        EnterCriticalSection(&m_lock);
        for (int i = m_nCount - 1; i >= 0 && !bFound; --i) {
            if (m_entries[i].strRoute == pszRoute) {
                connection = Remove(i);
                bFound = true;
            }
        }
        LeaveCriticalSection(&m_lock);
        if (!bFound)
            return false;
        if (IsQuiet(connection.sock))
            return true;
        CloseConnection(connection);
    }
}

void CConnectionPool::Keep(LPCSTR pszRoute, const PooledConnection& connection)
{
    bool bDropped = false;
    PooledConnection dropped = {0, nullptr};
    EnterCriticalSection(&m_lock);
    int nOldest = -1;
    int nOfRoute = 0;
    for (int i = 0; i < m_nCount; ++i) {
        if (m_entries[i].strRoute == pszRoute) {
            if (nOldest < 0)
                nOldest = i;
            ++nOfRoute;
        }
    }
    if (nOfRoute >= kPerRoute || m_nCount == kConnections) {
        dropped = Remove(nOfRoute >= kPerRoute ? nOldest : 0);
        bDropped = true;
    }
    m_entries[m_nCount].strRoute = pszRoute;
    m_entries[m_nCount].connection = connection;
    ++m_nCount;
    LeaveCriticalSection(&m_lock);
    if (bDropped)
        CloseConnection(dropped);
}

void CConnectionPool::Empty()
{
    EnterCriticalSection(&m_lock);
    while (m_nCount > 0)
        CloseConnection(Remove(m_nCount - 1));
    LeaveCriticalSection(&m_lock);
}

int CConnectionPool::Count()
{
    EnterCriticalSection(&m_lock);
    int nCount = m_nCount;
    LeaveCriticalSection(&m_lock);
    return nCount;
}

PooledConnection CConnectionPool::Remove(int nIndex)
{
    PooledConnection connection = m_entries[nIndex].connection;
    for (int i = nIndex; i + 1 < m_nCount; ++i)
        m_entries[i] = m_entries[i + 1];
    --m_nCount;
    m_entries[m_nCount].strRoute.Empty();
    return connection;
}

namespace {

// Made before main, while the process has one thread, and never destroyed:
// the run empties it, and whatever a process leaves open at its end the
// system closes, after the TLS library may already have been torn down.
CConnectionPool* const g_pRunPool = new CConnectionPool;

}  // namespace

CConnectionPool& RunConnectionPool()
{
    return *g_pRunPool;
}

bool TakeKeptConnection(CHttpSocket& http, const CString& strRoute)
{
    PooledConnection connection;
    if (!RunConnectionPool().Take(strRoute, connection))
        return false;
    http.m_sock = connection.sock;
    http.m_pTls = connection.pTls;
    http.m_bIsConnected = 1;
    return true;
}

void KeepConnection(CHttpSocket& http)
{
    if (!http.m_bIsConnected || http.m_strRoute.IsEmpty() ||
        !ReplyKeepsConnection(http.m_szReplyHeader, http.m_nHeaderLength)) {
        http.Close();
        return;
    }
    PooledConnection connection = {http.m_sock, http.m_pTls};
    RunConnectionPool().Keep(http.m_strRoute, connection);
    http.m_sock = 0;
    http.m_pTls = nullptr;
    http.m_bIsConnected = 0;
}

bool ReplyKeepsConnection(const char* pszHeader, int nLength)
{
    if (nLength < 9 || memcmp(pszHeader, "HTTP/1.1 ", 9) != 0 || !EndsHeader(pszHeader, nLength))
        return false;
    int nPos = 0;
    HeaderField field;
    while (NextHeaderField(pszHeader, nLength, nPos, field)) {
        const char* pName = field.pName;
        int nName = field.nName;
        TrimBlanks(pName, nName);
        bool bConnection = EqualsNoCase(pName, static_cast<size_t>(nName), "Connection") ||
                           EqualsNoCase(pName, static_cast<size_t>(nName), "Proxy-Connection");
        if (bConnection && ListsClose(field.pValue, field.nValue))
            return false;
    }
    return true;
}
