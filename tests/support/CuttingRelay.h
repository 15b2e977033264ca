// A relay between a client and a real server that breaks connections on
// purpose: it binds port 80 of one address, forwards each connection to port
// 80 of the upstream address, and after a set number of reply bytes cuts the
// connection (both sides closed) or stalls it (nothing more forwarded, the
// connection kept open until the relay ends). Tests use it to cut a transfer
// from nginx at an exact byte.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CuttingRelay {
public:
    static constexpr long long kNever = -1;

    // Connection i passes limits[i] reply bytes (the header included), a
    // connection past the list the last limit; kNever passes everything.
    // With stall the limit stalls the connection instead of cutting it.
    // Throws std::runtime_error when the address cannot be bound.
    CuttingRelay(const std::string& address, const std::string& upstream, std::vector<long long> limits,
                 bool stall = false);
    ~CuttingRelay();
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;

    // "http://" + address + path.
    std::string Url(const std::string& path) const;
    // Connections accepted so far.
    size_t Connections() const { return m_connections.load(); }
    // Changes the limits for the connections accepted from now on.
    void SetLimits(std::vector<long long> limits);

private:
    void AcceptLoop();
    void Relay(int client, long long limit);
    long long LimitFor(size_t connection);

    std::string m_address;
    std::string m_upstream;
    std::mutex m_mutex;
    std::vector<long long> m_limits;
    bool m_stall;
    int m_listener = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::atomic<size_t> m_connections{0};
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_relays;
};
