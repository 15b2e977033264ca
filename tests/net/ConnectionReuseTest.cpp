// Connections kept between requests: which replies leave their connection for
// the next request and which end it, a kept connection that its server
// dropped, the pool's bounds and its use from several threads, and real
// servers and a proxy counting the connections they saw.
#include "net/ConnectionPool.h"
#include "net/DownloadFile.h"
#include "net/ProbeSize.h"

#include "tests/net/NetTestFiles.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ProgressWindow.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/SquidServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string RequestBytes(const std::string& path, const std::string& host)
{
    return "GET " + path + " HTTP/1.1\r\nHost:" + host +
           "\r\nAccept:*/*\r\nUser-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
           "Connection:Keep-Alive\r\n\r\n";
}

std::string Reply(size_t length, unsigned seed, const std::string& fields = "", const char* status = "HTTP/1.1 200 OK")
{
    return std::string(status) + "\r\nContent-Length: " + std::to_string(length) + "\r\n" + fields + "\r\n" +
           PatternBytes(length, seed);
}

std::string ChunkedReply(size_t length, unsigned seed)
{
    std::string body = PatternBytes(length, seed);
    std::string half = body.substr(0, length / 2);
    std::string rest = body.substr(length / 2);
    auto hex = [](size_t n) {
        char text[32];
        snprintf(text, sizeof text, "%zx", n);
        return std::string(text);
    };
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(half.size()) + "\r\n" + half + "\r\n" +
           hex(rest.size()) + "\r\n" + rest + "\r\n0\r\n\r\n";
}

// Requests as a worker makes them; the pool is emptied after every test, as
// at the end of a run.
class Reuse : public testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("http_proxy");
        unsetenv("no_proxy");
        m_pState = new CTransferProgress;
        m_pState->m_hProgress = m_progress.Handle();
    }

    void TearDown() override
    {
        RunConnectionPool().Empty();
        unsetenv("http_proxy");
        unsetenv("no_proxy");
        delete m_pState;
    }

    int Fetch(const std::string& url, const std::string& name)
    {
        return DownloadFile(CString(url.c_str()), &m_pState->m_nDownloaded,
                            CString(m_folder.WindowsPath(name).c_str()), m_pState);
    }

    std::string Local(const std::string& name) const { return m_folder.Path(name); }

    TemporaryFolder m_folder;
    ProgressWindow m_progress;
    CTransferProgress* m_pState = nullptr;
};

// Two requests to one server: the first connection's script goes on to a
// second reply over the same connection, so a client that kept a connection
// it should have ended shows as one connection where two are expected.
struct SecondRequestCase {
    const char* name;
    std::vector<ServerScript> scripts;
    bool bProbeFirst;  // the first request is a size probe, which reads no body
    bool bFirstSucceeds;
    bool bSecondSucceeds;
    size_t nConnections;
};

void PrintTo(const SecondRequestCase& c, std::ostream* os)
{
    *os << c.name;
}

ServerScript Then(ServerScript first)
{
    return first.ReadRequest().Send(Reply(700, 2));
}

const SecondRequestCase kSecondRequestCases[] = {
    {"KeptAfterALength", {Then(ServerScript().Send(Reply(5000, 1)))}, false, true, true, 1},
    {"KeptAfterAnEmptyBody", {Then(ServerScript().Send(Reply(0, 1)))}, false, true, true, 1},
    {"KeptAfterTheLastChunk", {Then(ServerScript().Send(ChunkedReply(5000, 1)))}, false, true, true, 1},
    {"KeptWithAKeepAliveField", {Then(ServerScript().Send(Reply(5000, 1, "Connection: keep-alive\r\n")))}, false,
     true, true, 1},
    {"EndedByConnectionClose",
     {Then(ServerScript().Send(Reply(5000, 1, "Connection: close\r\n"))), ServerScript().Send(Reply(700, 2))}, false,
     true, true, 2},
    {"EndedByCloseAmongTokens",
     {Then(ServerScript().Send(Reply(5000, 1, "connection: Upgrade, CLOSE\r\n"))), ServerScript().Send(Reply(700, 2))},
     false, true, true, 2},
    {"EndedByHttp10",
     {Then(ServerScript().Send(Reply(5000, 1, "", "HTTP/1.0 200 OK"))), ServerScript().Send(Reply(700, 2))}, false,
     true, true, 2},
    {"EndedByAnUnreadErrorBody",
     {Then(ServerScript().Send(Reply(300, 1, "", "HTTP/1.1 404 Not Found"))), ServerScript().Send(Reply(700, 2))},
     false, false, true, 2},
    {"EndedByAProbe", {Then(ServerScript().Send(Reply(5000, 1))), ServerScript().Send(Reply(700, 2))}, true, true,
     true, 2},
    // The server drops the kept connection while it waits: found closed, it
    // is not used.
    {"DroppedWhileIdle", {ServerScript().Send(Reply(5000, 1)).Close(), ServerScript().Send(Reply(700, 2))}, false,
     true, true, 2},
    // The server drops it as the request arrives: made again, once, on a new
    // connection.
    {"DroppedAtTheRequest",
     {ServerScript().Send(Reply(5000, 1)).ReadRequest().Close(), ServerScript().Send(Reply(700, 2))}, false, true,
     true, 2},
    {"RetriedOnlyOnce", {ServerScript().Send(Reply(5000, 1)).ReadRequest().Close(), ServerScript().Close()}, false,
     true, false, 2},
};

class SecondRequest : public Reuse, public testing::WithParamInterface<SecondRequestCase> {};

TEST_P(SecondRequest, GoesOnTheKeptConnectionOnlyWhenTheFirstReplyAllows)
{
    const SecondRequestCase& c = GetParam();
    ScriptedServer server(TestAddress(), c.scripts);
    if (c.bProbeFirst)
        EXPECT_EQ(ProbeSize(CString(server.Url("/a.bin").c_str())), 5000);
    else
        EXPECT_EQ(Fetch(server.Url("/a.bin"), "a.upt"), c.bFirstSucceeds ? 0 : -1);
    EXPECT_EQ(Fetch(server.Url("/b.bin"), "b.upt"), c.bSecondSucceeds ? 0 : -1);
    if (c.bSecondSucceeds) {
        EXPECT_EQ(ReadWholeFile(Local("b.upt")), PatternBytes(700, 2));
    }
    RunConnectionPool().Empty();
    ASSERT_TRUE(server.WaitUntilDone(c.nConnections));
    EXPECT_EQ(server.ConnectionCount(), c.nConnections);

    // Every request went out as it is, whatever connection carried it.
    std::string all;
    for (const ServerConnection& connection : server.Connections())
        all += connection.request;
    EXPECT_EQ(all.find(RequestBytes("/a.bin", server.Address())), 0u) << all;
    EXPECT_NE(all.find(RequestBytes("/b.bin", server.Address())), std::string::npos) << all;
}

INSTANTIATE_TEST_SUITE_P(Reuse, SecondRequest, testing::ValuesIn(kSecondRequestCases),
                         [](const testing::TestParamInfo<SecondRequestCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ReplyKeepsConnection, ReadsTheVersionAndTheConnectionField)
{
    struct Case {
        const char* header;
        bool bKeeps;
    };
    const Case kCases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nX-Note: Connection: close\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nConnection: closed\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nCONNECTION:close\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nConnection: keep-alive , close \r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nProxy-Connection: close\r\n\r\n", false},
        {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\n\r\n", false},
        {"HTTP/2 200 OK\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n", false},
        {"", false},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ReplyKeepsConnection(c.header, static_cast<int>(strlen(c.header))), c.bKeeps) << c.header;
    }
}

// A connection as the pool sees it: one end of a socket pair, the test
// holding the other as the server would.
struct Pair {
    Pair()
    {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        client = PooledConnection{static_cast<SOCKET>(ends[0]), nullptr};
        server = ends[1];
    }
    ~Pair() { close(server); }
    // The client end has been closed: the server end reads its end.
    bool ClientClosed() const
    {
        char byte;
        ssize_t count = recv(server, &byte, 1, MSG_DONTWAIT);
        // A socket closed with bytes unread resets its peer.
        return count == 0 || (count < 0 && errno == ECONNRESET);
    }
    PooledConnection client;
    int server;
};

TEST(ConnectionPool, KeepsAFewPerRouteAndHandsOutTheNewestThatIsStillQuiet)
{
    CConnectionPool pool;
    std::vector<Pair> pairs(7);
    for (int i = 0; i < 5; ++i)
        pool.Keep("http://a:80", pairs[static_cast<size_t>(i)].client);
    pool.Keep("http://b:80", pairs[5].client);
    // The fifth connection of a route ends its oldest.
    EXPECT_EQ(pool.Count(), 5);
    EXPECT_TRUE(pairs[0].ClientClosed());
    EXPECT_FALSE(pairs[1].ClientClosed());

    // The newest of the route first; a dropped one and one with stray bytes
    // are closed on the way.
    close(pairs[4].server);
    pairs[4].server = -1;
    ASSERT_EQ(send(pairs[3].server, "x", 1, 0), 1);
    PooledConnection taken{};
    ASSERT_TRUE(pool.Take("http://a:80", taken));
    EXPECT_EQ(taken.sock, pairs[2].client.sock);
    EXPECT_TRUE(pairs[3].ClientClosed());
    EXPECT_FALSE(pool.Take("http://c:80", taken));
    EXPECT_EQ(pool.Count(), 2);
    closesocket(pairs[2].client.sock);

    pool.Keep("http://c:80", pairs[6].client);
    pool.Empty();
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_TRUE(pairs[1].ClientClosed());
    EXPECT_TRUE(pairs[5].ClientClosed());
    EXPECT_TRUE(pairs[6].ClientClosed());
}

TEST(ConnectionPool, AFullPoolEndsItsOldestOfAnyRoute)
{
    CConnectionPool pool;
    std::vector<Pair> pairs(CConnectionPool::kConnections + 1);
    for (size_t i = 0; i < pairs.size(); ++i)
        pool.Keep(("http://host" + std::to_string(i / 2) + ":80").c_str(), pairs[i].client);
    EXPECT_EQ(pool.Count(), CConnectionPool::kConnections);
    EXPECT_TRUE(pairs[0].ClientClosed());
    EXPECT_FALSE(pairs[1].ClientClosed());
}

// Threads take and keep the same few connections as fast as they can: none
// is ever handed to two of them at once, and none is lost.
TEST(ConnectionPool, HandsEachConnectionToOneThreadAtATime)
{
    CConnectionPool pool;
    std::vector<Pair> pairs(CConnectionPool::kPerRoute);
    std::vector<std::atomic<int>> users(1024);
    for (Pair& pair : pairs)
        pool.Keep("http://a:80", pair.client);
    std::atomic<bool> bShared{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                PooledConnection connection{};
                if (!pool.Take("http://a:80", connection))
                    continue;
                if (users[connection.sock].fetch_add(1) != 0)
                    bShared = true;
                users[connection.sock].fetch_sub(1);
                pool.Keep("http://a:80", connection);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(bShared.load());
    EXPECT_EQ(pool.Count(), CConnectionPool::kPerRoute);
}

// nginx ends every connection after its third request: seven files take
// three connections, each file whole.
TEST_F(Reuse, NginxThatClosesAfterThreeRequestsGetsThreeConnectionsForSevenFiles)
{
    TemporaryFolder root;
    for (int i = 0; i < 7; ++i)
        WriteWholeFile(root.Path("f" + std::to_string(i)), PatternBytes(3000 + 100 * static_cast<size_t>(i), i));
    NginxServer nginx(TestAddress(), root.Path(""), "keepalive_requests 3;");
    for (int i = 0; i < 7; ++i) {
        std::string name = "f" + std::to_string(i);
        ASSERT_EQ(Fetch(nginx.Url("/" + name), name), 0) << nginx.ErrorLog();
        EXPECT_EQ(ReadWholeFile(Local(name)), PatternBytes(3000 + 100 * static_cast<size_t>(i), i));
    }
    std::vector<ServedRequest> served = nginx.ServedRequests();
    ASSERT_EQ(served.size(), 7u) << nginx.ConnectionLog();
    std::set<long> connections;
    for (size_t i = 0; i < served.size(); ++i) {
        connections.insert(served[i].connection);
        EXPECT_EQ(served[i].connectionRequests, static_cast<long>(i % 3 + 1)) << nginx.ConnectionLog();
        EXPECT_EQ(served[i].status, 200);
    }
    EXPECT_EQ(connections.size(), 3u) << nginx.ConnectionLog();
}

// A redirection to another server goes over that server's kept connection;
// the redirecting reply's connection ends, as its body is not read.
TEST_F(Reuse, RedirectedRequestsShareTheTargetsConnection)
{
    TemporaryFolder root;
    WriteWholeFile(root.Path("real.bin"), PatternBytes(20000, 4));
    NginxServer target(TestAddress("target"), root.Path(""));
    NginxServer first(TestAddress(), root.Path(""),
                      "location = /moved.bin { return 302 " + target.Url("/real.bin") + "; }");
    for (const char* name : {"one.upt", "two.upt", "three.upt"}) {
        ASSERT_EQ(Fetch(first.Url("/moved.bin"), name), 0);
        EXPECT_EQ(ReadWholeFile(Local(name)), PatternBytes(20000, 4));
    }
    std::vector<ServedRequest> atTarget = target.ServedRequests();
    ASSERT_EQ(atTarget.size(), 3u) << target.ConnectionLog();
    EXPECT_EQ(atTarget[2].connection, atTarget[0].connection) << target.ConnectionLog();
    EXPECT_EQ(atTarget[2].connectionRequests, 3) << target.ConnectionLog();
    std::vector<ServedRequest> atFirst = first.ServedRequests();
    ASSERT_EQ(atFirst.size(), 3u) << first.ConnectionLog();
    for (const ServedRequest& request : atFirst)
        EXPECT_EQ(request.connectionRequests, 1) << first.ConnectionLog();
}

// Through a proxy the connection to the proxy is kept: the second and third
// requests reach the proxy over the first one, each naming its whole URL.
TEST_F(Reuse, RequestsThroughAProxyShareTheConnectionToIt)
{
    ServerScript proxied = ServerScript().Send(Reply(900, 1)).ReadRequest().Send(Reply(900, 2)).ReadRequest().Send(
        Reply(900, 3));
    ScriptedServer proxy(TestAddress("proxy"), proxied);
    setenv("http_proxy", ("http://" + proxy.Address() + ":80").c_str(), 1);
    for (int i = 1; i <= 3; ++i) {
        std::string name = "f" + std::to_string(i);
        ASSERT_EQ(Fetch("http://files.vendor.test/" + name, name), 0);
        EXPECT_EQ(ReadWholeFile(Local(name)), PatternBytes(900, static_cast<unsigned>(i)));
    }
    EXPECT_EQ(proxy.ConnectionCount(), 1u);
    RunConnectionPool().Empty();
    ASSERT_TRUE(proxy.WaitUntilDone(1));
    EXPECT_EQ(proxy.Connections()[0].request,
              RequestBytes("http://files.vendor.test/f1", "files.vendor.test") +
                  RequestBytes("http://files.vendor.test/f2", "files.vendor.test") +
                  RequestBytes("http://files.vendor.test/f3", "files.vendor.test"));
}

// squid in the path: the files arrive whole over a kept connection to it.
TEST_F(Reuse, SquidInThePathCarriesTheFilesOverAKeptConnection)
{
    TemporaryFolder root;
    for (int i = 0; i < 3; ++i)
        WriteWholeFile(root.Path("f" + std::to_string(i)), PatternBytes(40000, i));
    NginxServer nginx(TestAddress(), root.Path(""));
    SquidServer::Options options;
    options.address = TestAddress("squid");
    options.hosts = nginx.Address() + " files.vendor.test";
    SquidServer squid(options);
    setenv("http_proxy", squid.ProxyUrl().c_str(), 1);
    for (int i = 0; i < 3; ++i) {
        std::string name = "f" + std::to_string(i);
        ASSERT_EQ(Fetch("http://files.vendor.test/" + name, name), 0) << squid.AccessLog();
        EXPECT_EQ(ReadWholeFile(Local(name)), PatternBytes(40000, i));
        EXPECT_EQ(RunConnectionPool().Count(), 1) << squid.AccessLog();
    }
    std::vector<ProxiedRequest> requests = squid.Requests();
    ASSERT_EQ(requests.size(), 3u) << squid.AccessLog();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(requests[static_cast<size_t>(i)].url, "http://files.vendor.test/f" + std::to_string(i));
}

}  // namespace
