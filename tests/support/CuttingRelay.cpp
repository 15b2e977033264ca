#include "tests/support/CuttingRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <stdexcept>

namespace {

sockaddr_in Port80(const std::string& address)
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(80);
    if (inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1)
        throw std::runtime_error("CuttingRelay: not an IPv4 address: " + address);
    return socketAddress;
}

bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

CuttingRelay::CuttingRelay(const std::string& address, const std::string& upstream, std::vector<long long> limits,
                           bool stall)
    : m_address(address), m_upstream(upstream), m_limits(std::move(limits)), m_stall(stall)
{
    sockaddr_in local = Port80(address);
    Port80(upstream);
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int reuse = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(m_listener, 16) != 0) {
        std::string why = strerror(errno);
        if (m_listener >= 0)
            close(m_listener);
        throw std::runtime_error("CuttingRelay: cannot listen on " + address + ":80: " + why);
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0)
        throw std::runtime_error("CuttingRelay: pipe");
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

CuttingRelay::~CuttingRelay()
{
    m_stop.store(true);
    char byte = 0;
    (void)!write(m_wakeWrite, &byte, 1);
    m_acceptor.join();
    for (std::thread& relay : m_relays)
        relay.join();
    close(m_listener);
    close(m_wakeRead);
    close(m_wakeWrite);
}

std::string CuttingRelay::Url(const std::string& path) const
{
    return "http://" + m_address + path;
}

void CuttingRelay::SetLimits(std::vector<long long> limits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_limits = std::move(limits);
}

long long CuttingRelay::LimitFor(size_t connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_limits.empty())
        return kNever;
    return connection < m_limits.size() ? m_limits[connection] : m_limits.back();
}

void CuttingRelay::AcceptLoop()
{
    while (!m_stop.load()) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0)
            continue;
        int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        size_t connection = m_connections.fetch_add(1);
        long long limit = LimitFor(connection);
        m_relays.emplace_back([this, client, limit] { Relay(client, limit); });
    }
}

// Forwards both ways until either side closes, the limit is reached or the
// relay ends. The upstream socket's small receive buffer keeps what the
// server sends beyond a cut small, as a real cut link would.
void CuttingRelay::Relay(int client, long long limit)
{
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int buffer = 65536;
    setsockopt(server, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in remote = Port80(m_upstream);
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        if (server >= 0)
            close(server);
        close(client);
        return;
    }
    long long passed = 0;
    bool stalled = false;
    char block[16384];
    while (!m_stop.load()) {
        pollfd fds[3] = {{client, static_cast<short>(stalled ? 0 : POLLIN), 0},
                         {server, static_cast<short>(stalled ? 0 : POLLIN), 0},
                         {m_wakeRead, POLLIN, 0}};
        if (poll(fds, 3, 200) < 0 || (fds[2].revents & POLLIN) != 0)
            break;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            ssize_t count = recv(client, block, sizeof block, 0);
            if (count <= 0 || !SendAll(server, block, static_cast<size_t>(count)))
                break;
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            size_t wanted = sizeof block;
            if (limit != kNever && static_cast<long long>(wanted) > limit - passed)
                wanted = static_cast<size_t>(limit - passed);
            ssize_t count = recv(server, block, wanted, 0);
            if (count <= 0 || !SendAll(client, block, static_cast<size_t>(count)))
                break;
            passed += count;
            if (limit != kNever && passed >= limit) {
                if (!m_stall)
                    break;
                stalled = true;
            }
        }
    }
    close(server);
    close(client);
}
