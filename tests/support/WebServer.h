// Real Apache and lighttpd servers for interoperation tests, started the way
// NginxServer starts nginx: in the foreground on port 80 of one address,
// serving a folder, with their configuration and logs in a private temporary
// folder that the destructor removes together with the server.
#pragma once

#include <string>
#include <sys/types.h>

class WebServer {
public:
    enum Kind { Apache, Lighttpd };

    // Apache gets Debian's enabled modules (mod_deflate among them) and
    // mod_rewrite; lighttpd gets mod_deflate, mod_redirect and mod_rewrite.
    // extraConfig is appended to the configuration as it is. Throws
    // std::runtime_error when the server does not start.
    WebServer(Kind kind, const std::string& address, const std::string& root, const std::string& extraConfig = "");
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    const std::string& Address() const { return m_strAddress; }
    // "http://" + address + path.
    std::string Url(const std::string& path) const;
    // The server's error log so far, for failure messages.
    std::string ErrorLog() const;

    // Apache must switch its workers to a user of its own; that takes a
    // process that is root outside any user namespace.
    static bool CanRunApache();

private:
    void Stop();

    std::string m_strAddress;
    std::string m_strDirectory;
    pid_t m_pid = -1;
};

// The reply bytes to one request sent as it is to port 80 of address, read
// until the server closes or falls silent for timeoutMs.
std::string RawExchange(const std::string& address, const std::string& request, int timeoutMs = 2000);
