// A real forward proxy for the tests: squid listening on port 3128 of one
// address. It resolves names only from a hosts file of its own, so a test can
// give the update server a name that only the proxy knows; it connects out
// from its own address, so a server's log tells its requests from direct
// ones. Its files live in a private temporary folder that the destructor
// removes together with the proxy.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct ProxiedRequest {
    std::string method;
    std::string url;
    int status = 0;
};

class SquidServer {
public:
    struct Options {
        std::string address;
        std::string hosts;  // lines of a hosts file: "127.1.2.3 name other.name"
        // Every request but the check (/down/update.asp) is answered with
        // 407 Proxy Authentication Required.
        bool askForCredentials = false;
    };

    // Starts /usr/sbin/squid in the foreground and waits until it accepts
    // connections. Throws std::runtime_error when squid does not start.
    explicit SquidServer(const Options& options);
    ~SquidServer();
    SquidServer(const SquidServer&) = delete;
    SquidServer& operator=(const SquidServer&) = delete;

    const std::string& Address() const { return m_strAddress; }
    static const int kPort = 3128;
    // The setting that names it: "http://address:3128".
    std::string ProxyUrl() const;
    // The requests logged so far, in order.
    std::vector<ProxiedRequest> Requests() const;
    std::string AccessLog() const;
    std::string CacheLog() const;

private:
    void Stop();

    std::string m_strAddress;
    std::string m_strDirectory;
    pid_t m_pid = -1;
};
