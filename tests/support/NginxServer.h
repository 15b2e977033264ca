// A real nginx for interoperation tests: it listens on port 80 of one
// address and serves a folder. The configuration, the logs and nginx's
// temporary files live in a private temporary folder that the destructor
// removes together with the server.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// One request as nginx logged it: the connection that carried it, which
// request of that connection it was (1 for the first), its URI and status.
struct ServedRequest {
    long connection = 0;
    long connectionRequests = 0;
    std::string uri;
    int status = 0;
};

class NginxServer {
public:
    // Starts /usr/sbin/nginx in the foreground and waits until it accepts
    // connections. extraLocations is put into the server block as it is, e.g.
    // "location = /moved { return 302 http://127.1.2.3/file; }". listenOptions
    // follow the listen directive's address, e.g. " sndbuf=64k". Throws
    // std::runtime_error when nginx does not start.
    NginxServer(const std::string& address, const std::string& root, const std::string& extraLocations = "",
                const std::string& listenOptions = "");
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    const std::string& Address() const { return m_strAddress; }
    // "http://" + address + path.
    std::string Url(const std::string& path) const;
    // The server's error log so far, for failure messages.
    std::string ErrorLog() const;
    // One line per finished request: its status, $bytes_sent and the Range
    // and If-Range fields it carried, quoted.
    std::string SentLog() const;
    // The sum of $bytes_sent over the log, once it holds at least that many
    // requests (nginx logs a cut one once it notices; waits up to 5 s).
    long long BytesSent(size_t requests = 0) const;
    // The requests served so far, in the order they ended.
    std::vector<ServedRequest> ServedRequests() const;
    // The same as text, for failure messages.
    std::string ConnectionLog() const;

private:
    void Stop();

    std::string m_strAddress;
    std::string m_strDirectory;
    pid_t m_pid = -1;
};
