// The connections a run keeps open between its requests. A connection whose
// reply was read to its end waits here under its route (scheme, server, port
// and proxy) and carries the next request to that route; every other one is
// closed. The threads of a run share the pool, a connection taken from it
// belongs to that one request until it is kept again or closed, and the run
// empties the pool at its end.
#pragma once

#include "platform/tls.h"
#include "platform/toolkit/toolkit.h"

class CHttpSocket;

// An open connection as it waits: its socket and, over https, its TLS
// stream, which goes on with the same session.
struct PooledConnection {
    SOCKET sock;
    TlsStream* pTls;  // nullptr: plain
};

class CConnectionPool {
public:
    // A few per route are enough for the transfers a run has in flight, and
    // the whole pool stays small whatever the redirections name.
    enum { kPerRoute = 4, kConnections = 16 };

    CConnectionPool();
    // Closes what is left.
    ~CConnectionPool();
    CConnectionPool(const CConnectionPool&) = delete;
    CConnectionPool& operator=(const CConnectionPool&) = delete;

    // Hands out the connection of the route that was kept last, provided its
    // server has neither closed it nor sent anything since; one found closed
    // or holding stray bytes is closed on the way. False when none is left.
    // Any thread may call it.
    bool Take(LPCSTR pszRoute, PooledConnection& connection);

    // Keeps an open connection, whose reply has been read to its end, for
    // the route. A route that holds kPerRoute connections already closes its
    // oldest; a full pool closes its oldest of any route. Any thread.
    void Keep(LPCSTR pszRoute, const PooledConnection& connection);

    // Closes every connection kept.
    void Empty();

    // The connections kept now.
    int Count();

private:
    struct Entry {
        CString strRoute;
        PooledConnection connection;
    };

    // Takes entry nIndex out, under the lock; the caller owns its connection.
    PooledConnection Remove(int nIndex);

    CRITICAL_SECTION m_lock;
    Entry m_entries[kConnections];  // oldest first
    int m_nCount;
};

// The run's one pool.
CConnectionPool& RunConnectionPool();

// Gives the request a connection of the run's pool for strRoute: http's
// socket and TLS stream become the kept ones and it counts as connected.
// False, with http untouched, when the pool has none for the route.
bool TakeKeptConnection(CHttpSocket& http, const CString& strRoute);

// Once the body of http's reply has been read to its end: its connection
// goes to the run's pool for its route when the reply lets it carry another
// request (ReplyKeepsConnection), and is closed otherwise. Either way http is
// left without a connection.
void KeepConnection(CHttpSocket& http);

// True when a reply header of nLength bytes, whole, lets its connection carry
// another request: an HTTP/1.1 reply without "close" in a Connection (or
// Proxy-Connection) field. HTTP/1.0 replies end their connections.
bool ReplyKeepsConnection(const char* pszHeader, int nLength);
