// A scripted HTTP peer for fault injection. It binds port 80 of one address,
// serves every connection on a thread of its own by a script of steps (exact
// bytes, bytes split into packets with pauses, silence, closing) and records
// the exact request bytes of every connection. Tests that need two servers
// run two of them on two addresses.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Deterministic bytes for bodies: every count and seed gives the same bytes
// on every run, and neighbouring blocks differ, so a shifted or repeated
// block shows in a comparison.
std::string PatternBytes(size_t count, unsigned seed = 0);

// What the server does on one connection. Unless told otherwise it first
// reads the request up to its blank line; then it runs the steps in order
// and closes the connection at the end.
class ServerScript {
public:
    // Sends the bytes as they are, in one send call.
    ServerScript& Send(std::string bytes);
    // Sends the bytes in packets of packetSize bytes with a pause between them,
    // so the peer receives them in separate pieces.
    ServerScript& SendInPackets(std::string bytes, size_t packetSize, int pauseMs);
    // Sends PatternBytes(count, seed).
    ServerScript& SendBody(size_t count, unsigned seed = 0);
    // Sends nothing for a time; the connection stays open.
    ServerScript& Silence(int ms);
    // Sends nothing until the server is destroyed.
    ServerScript& SilenceUntilEnd();
    // Reads until the peer closes its side and records when it did, so tests
    // can tell which of several connections was closed first.
    ServerScript& AwaitPeerClose();
    // Reads one more request up to its blank line, over the same connection;
    // the connection's record appends it to the earlier ones. When the peer
    // closes instead, later steps do not run.
    ServerScript& ReadRequest();
    // Closes the connection at once; later steps do not run.
    ServerScript& Close();
    // Runs the steps without first waiting for the request.
    ServerScript& WithoutReadingRequest();

    enum class StepKind { Send, Silence, SilenceUntilEnd, AwaitPeerClose, ReadRequest, Close };
    struct Step {
        StepKind kind;
        std::string bytes;
        size_t packetSize = 0;
        int pauseMs = 0;
    };
    const std::vector<Step>& Steps() const { return m_steps; }
    bool ReadsRequest() const { return m_bReadRequest; }

private:
    std::vector<Step> m_steps;
    bool m_bReadRequest = true;
};

// What the server saw on one connection. The event stamps come from one
// counter shared by all servers of the process (0: did not happen), so they
// order events across servers.
struct ServerConnection {
    std::string request;          // bytes received up to and including the (last) blank line
    bool requestComplete = false;  // the blank line arrived
    std::string laterBytes;       // bytes received after the request (AwaitPeerClose)
    uint64_t acceptedEvent = 0;
    uint64_t requestEvent = 0;
    uint64_t firstSendEvent = 0;  // just before the first byte of the reply went out
    uint64_t peerClosedEvent = 0;
    bool scriptDone = false;
};

class ScriptedServer {
public:
    // Connection i runs scripts[i]; connections beyond the list run its last
    // script. Throws std::runtime_error when the address cannot be bound.
    ScriptedServer(const std::string& address, std::vector<ServerScript> scripts);
    ScriptedServer(const std::string& address, ServerScript script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    const std::string& Address() const { return m_strAddress; }
    // "http://" + address + path.
    std::string Url(const std::string& path) const;

    // A snapshot of the connections accepted so far, in accepting order.
    std::vector<ServerConnection> Connections() const;
    size_t ConnectionCount() const;
    // Waits until at least count connections have been accepted and every
    // accepted one has finished its script; false when timeoutMs passes first.
    bool WaitUntilDone(size_t count, int timeoutMs = 20000);

private:
    void AcceptLoop();
    void Serve(int fd, size_t index);
    bool ReadRequest(int fd, size_t index);
    bool SendAll(int fd, size_t index, const std::string& bytes);
    void AwaitClose(int fd, size_t index);
    bool Pause(int ms);

    std::string m_strAddress;
    std::vector<ServerScript> m_scripts;
    int m_listenFd = -1;
    std::atomic<bool> m_bStop{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ServerConnection> m_connections;
    std::vector<int> m_openFds;
    std::vector<std::thread> m_threads;
    std::thread m_acceptThread;
};
