#include "tests/platform/kernel_support.h"

#include "tests/support/TestAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>

namespace {

// A listening socket on port 80 of the test's own address (inside the
// tests' private network namespace).
class Listener {
public:
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, (const char*)&yes, sizeof(yes));
        m_address = Address(TestAddress());
        EXPECT_EQ(::bind(m_fd, (const sockaddr*)&m_address, sizeof(m_address)), 0) << strerror(errno);
        EXPECT_EQ(::listen(m_fd, 4), 0);
    }
    ~Listener() { ::close(m_fd); }

    static sockaddr_in Address(const std::string& dotted)
    {
        sockaddr_in address;
        memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_port = htons(80);
        inet_pton(AF_INET, dotted.c_str(), &address.sin_addr);
        return address;
    }

    int Accept() { return ::accept(m_fd, nullptr, nullptr); }

    sockaddr_in m_address;
    int m_fd;
};

SOCKET ConnectedSocket(const sockaddr_in& address)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, getprotobyname("tcp")->p_proto);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(connect(s, (const SOCKADDR*)&address, sizeof(address)), 0) << WSAGetLastError();
    return s;
}

TEST(KernelSockets, SocketIsNeverZeroEvenWhenDescriptorZeroIsFree)
{
    int savedInput = dup(0);
    ASSERT_GE(savedInput, 0);
    close(0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 6);
    int zeroFree = fcntl(0, F_GETFD);
    dup2(savedInput, 0);
    close(savedInput);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_NE(s, (SOCKET)0);
    EXPECT_EQ(zeroFree, -1);
    EXPECT_EQ(closesocket(s), 0);
}

TEST(KernelSockets, ReceiveTimeOutIsInMilliseconds)
{
    Listener listener;
    SOCKET s = ConnectedSocket(listener.m_address);
    int peer = listener.Accept();
    // Were the value read as seconds, this would outlast the test's limit.
    DWORD timeout = 300;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&timeout, sizeof(timeout)), 0);
    char byte;
    EXPECT_EQ(recv(s, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    ::close(peer);
    closesocket(s);
}

TEST(KernelSockets, PeekLeavesTheBytesQueued)
{
    Listener listener;
    SOCKET s = ConnectedSocket(listener.m_address);
    int peer = listener.Accept();
    DWORD timeout = 300;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&timeout, sizeof(timeout)), 0);
    char block[16] = {};
    EXPECT_EQ(recv(s, block, sizeof(block), MSG_PEEK), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);

    ASSERT_EQ(::send(peer, "abcdef", 6, 0), 6);
    EXPECT_EQ(recv(s, block, 4, MSG_PEEK), 4);
    EXPECT_EQ(std::string(block, 4), "abcd");
    EXPECT_EQ(recv(s, block, sizeof(block), MSG_PEEK), 6);
    EXPECT_EQ(recv(s, block, sizeof(block), 0), 6);
    EXPECT_EQ(std::string(block, 6), "abcdef");

    ::close(peer);
    EXPECT_EQ(recv(s, block, sizeof(block), MSG_PEEK), 0);
    EXPECT_EQ(recv(s, block, sizeof(block), 0), 0);
    closesocket(s);
}

TEST(KernelSockets, SendToClosedPeerFailsWithoutEndingTheProcess)
{
    Listener listener;
    SOCKET s = ConnectedSocket(listener.m_address);
    int peer = listener.Accept();
    // Closing with unread data and no linger resets the connection.
    linger reset = {1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, (const char*)&reset, sizeof(reset));
    ::close(peer);
    char block[4096] = {};
    int result = 0;
    for (int i = 0; i < 100 && result != SOCKET_ERROR; ++i)
        result = send(s, block, sizeof(block), 0);
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    closesocket(s);
}

TEST(KernelSockets, ConnectFailuresGiveWinsockCodes)
{
    // Nobody listens on this address.
    sockaddr_in address = Listener::Address(TestAddress());
    SOCKET s = socket(AF_INET, SOCK_STREAM, 6);
    EXPECT_EQ(connect(s, (const SOCKADDR*)&address, sizeof(address)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(s);
    EXPECT_EQ(closesocket(0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(KernelSockets, NamesResolveIntoThreadEntry)
{
    PROTOENT* tcp = getprotobyname("tcp");
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->p_proto, 6);
    EXPECT_STREQ(tcp->p_name, "tcp");

    std::string dotted = TestAddress();
    HOSTENT* host = gethostbyname(dotted.c_str());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->h_addrtype, AF_INET);
    ASSERT_NE(host->h_addr_list[0], nullptr);
    sockaddr_in expected = Listener::Address(dotted);
    EXPECT_EQ(memcmp(host->h_addr_list[0], &expected.sin_addr, 4), 0);

    host = gethostbyname("localhost");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ((unsigned char)host->h_addr_list[0][0], 127);

    // Without a reachable name server the answer is "try again" rather than
    // "no such host"; either is a resolver code, never a socket one.
    EXPECT_EQ(gethostbyname("nowhere.tolvane.invalid"), nullptr);
    int error = WSAGetLastError();
    EXPECT_TRUE(error == WSAHOST_NOT_FOUND || error == WSATRY_AGAIN) << error;
}

TEST(KernelSockets, StartupAndCleanupSucceed)
{
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    EXPECT_EQ(WSACleanup(), 0);
}

}  // namespace
