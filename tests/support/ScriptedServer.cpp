#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

std::atomic<uint64_t> g_nextEvent{1};

uint64_t NextEvent()
{
    return g_nextEvent.fetch_add(1);
}

// Waits until fd is readable or the stop flag is set; polls in short slices
// so a destroyed server never leaves a thread behind.
bool WaitReadable(int fd, const std::atomic<bool>& stop)
{
    while (!stop) {
        pollfd entry{fd, POLLIN, 0};
        int ready = poll(&entry, 1, 50);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

}  // namespace

std::string PatternBytes(size_t count, unsigned seed)
{
    std::string bytes(count, '\0');
    uint32_t state = 2463534242u ^ (seed * 2654435761u);
    for (size_t i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

ServerScript& ServerScript::Send(std::string bytes)
{
    m_steps.push_back({StepKind::Send, std::move(bytes), 0, 0});
    return *this;
}

ServerScript& ServerScript::SendInPackets(std::string bytes, size_t packetSize, int pauseMs)
{
    m_steps.push_back({StepKind::Send, std::move(bytes), packetSize, pauseMs});
    return *this;
}

ServerScript& ServerScript::SendBody(size_t count, unsigned seed)
{
    return Send(PatternBytes(count, seed));
}

ServerScript& ServerScript::Silence(int ms)
{
    m_steps.push_back({StepKind::Silence, std::string(), 0, ms});
    return *this;
}

ServerScript& ServerScript::SilenceUntilEnd()
{
    m_steps.push_back({StepKind::SilenceUntilEnd, std::string(), 0, 0});
    return *this;
}

ServerScript& ServerScript::AwaitPeerClose()
{
    m_steps.push_back({StepKind::AwaitPeerClose, std::string(), 0, 0});
    return *this;
}

ServerScript& ServerScript::ReadRequest()
{
    m_steps.push_back({StepKind::ReadRequest, std::string(), 0, 0});
    return *this;
}

ServerScript& ServerScript::Close()
{
    m_steps.push_back({StepKind::Close, std::string(), 0, 0});
    return *this;
}

ServerScript& ServerScript::WithoutReadingRequest()
{
    m_bReadRequest = false;
    return *this;
}

ScriptedServer::ScriptedServer(const std::string& address, ServerScript script)
    : ScriptedServer(address, std::vector<ServerScript>{std::move(script)})
{
}

ScriptedServer::ScriptedServer(const std::string& address, std::vector<ServerScript> scripts)
    : m_strAddress(address), m_scripts(std::move(scripts))
{
    if (m_scripts.empty())
        m_scripts.emplace_back();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(80);
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        throw std::runtime_error("ScriptedServer: not an IPv4 address: " + address);
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error(std::string("ScriptedServer: socket: ") + strerror(errno));
    int on = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(m_listenFd, 16) != 0) {
        std::string reason = strerror(errno);
        close(m_listenFd);
        throw std::runtime_error("ScriptedServer: cannot listen on " + address + ":80: " + reason +
                                 " (tests that bind port 80 run inside the private network namespace)");
    }
    m_acceptThread = std::thread(&ScriptedServer::AcceptLoop, this);
}

ScriptedServer::~ScriptedServer()
{
    m_bStop = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Unblocks a send into a peer that no longer reads.
        for (int fd : m_openFds)
            shutdown(fd, SHUT_RDWR);
    }
    m_changed.notify_all();
    m_acceptThread.join();
    for (std::thread& thread : m_threads)
        thread.join();
    close(m_listenFd);
}

std::string ScriptedServer::Url(const std::string& path) const
{
    return "http://" + m_strAddress + path;
}

std::vector<ServerConnection> ScriptedServer::Connections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

size_t ScriptedServer::ConnectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections.size();
}

bool ScriptedServer::WaitUntilDone(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        if (m_connections.size() < count)
            return false;
        for (const ServerConnection& connection : m_connections) {
            if (!connection.scriptDone)
                return false;
        }
        return true;
    });
}

void ScriptedServer::AcceptLoop()
{
    while (WaitReadable(m_listenFd, m_bStop)) {
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop) {
            close(fd);
            break;
        }
        size_t index = m_connections.size();
        m_connections.emplace_back();
        m_connections[index].acceptedEvent = NextEvent();
        m_openFds.push_back(fd);
        m_threads.emplace_back(&ScriptedServer::Serve, this, fd, index);
    }
}

void ScriptedServer::Serve(int fd, size_t index)
{
    const ServerScript& script = m_scripts[index < m_scripts.size() ? index : m_scripts.size() - 1];
    bool open = !script.ReadsRequest() || ReadRequest(fd, index);
    for (const ServerScript::Step& step : script.Steps()) {
        if (!open || m_bStop)
            break;
        switch (step.kind) {
        case ServerScript::StepKind::Send:
            if (step.packetSize == 0) {
                open = SendAll(fd, index, step.bytes);
                break;
            }
            for (size_t at = 0; open && at < step.bytes.size(); at += step.packetSize) {
                if (at > 0)
                    open = Pause(step.pauseMs);
                if (open)
                    open = SendAll(fd, index, step.bytes.substr(at, step.packetSize));
            }
            break;
        case ServerScript::StepKind::Silence:
            open = Pause(step.pauseMs);
            break;
        case ServerScript::StepKind::SilenceUntilEnd: {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_bStop.load(); });
            open = false;
            break;
        }
        case ServerScript::StepKind::AwaitPeerClose:
            AwaitClose(fd, index);
            open = false;
            break;
        case ServerScript::StepKind::ReadRequest:
            open = ReadRequest(fd, index);
            break;
        case ServerScript::StepKind::Close:
            open = false;
            break;
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_openFds.size(); ++i) {
        if (m_openFds[i] == fd) {
            m_openFds.erase(m_openFds.begin() + i);
            break;
        }
    }
    close(fd);
    m_connections[index].scriptDone = true;
    m_changed.notify_all();
}

bool ScriptedServer::ReadRequest(int fd, size_t index)
{
    std::string request;
    char block[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        if (!WaitReadable(fd, m_bStop))
            break;
        ssize_t count = recv(fd, block, sizeof block, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        request.append(block, static_cast<size_t>(count));
    }
    bool complete = request.find("\r\n\r\n") != std::string::npos;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections[index].request += request;
    m_connections[index].requestComplete = complete;
    m_connections[index].requestEvent = NextEvent();
    m_changed.notify_all();
    return complete;
}

bool ScriptedServer::SendAll(int fd, size_t index, const std::string& bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_connections[index].firstSendEvent == 0)
            m_connections[index].firstSendEvent = NextEvent();
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

void ScriptedServer::AwaitClose(int fd, size_t index)
{
    std::string later;
    char block[4096];
    while (WaitReadable(fd, m_bStop)) {
        ssize_t count = recv(fd, block, sizeof block, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        later.append(block, static_cast<size_t>(count));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections[index].laterBytes = later;
    if (!m_bStop)
        m_connections[index].peerClosedEvent = NextEvent();
}

// Sleeps for ms unless the server is being destroyed; false in that case.
bool ScriptedServer::Pause(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_bStop.load(); });
}
