#include "tests/support/NginxServer.h"

#include "tests/support/ServerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

bool Accepts(const std::string& address)
{
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(80);
    if (inet_pton(AF_INET, address.c_str(), &remote.sin_addr) != 1)
        return false;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    close(fd);
    return connected;
}

std::string Configuration(const std::string& directory, const std::string& address, const std::string& root,
                          const std::string& extraLocations, const std::string& listenOptions)
{
    std::ostringstream text;
    // As root, nginx would switch its workers to "nobody", which does not
    // exist inside the test's user namespace.
    if (geteuid() == 0)
        text << "user root;\n";
    text << "worker_processes 1;\n"
         << "pid " << directory << "/nginx.pid;\n"
         << "error_log " << directory << "/error.log info;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "    access_log " << directory << "/access.log;\n"
         << "    log_format sent '$status $bytes_sent \"$http_range\" \"$http_if_range\"';\n"
         << "    log_format connections '$connection $connection_requests $request_uri $status';\n"
         << "    client_body_temp_path " << directory << "/client_body;\n"
         << "    proxy_temp_path " << directory << "/proxy;\n"
         << "    fastcgi_temp_path " << directory << "/fastcgi;\n"
         << "    uwsgi_temp_path " << directory << "/uwsgi;\n"
         << "    scgi_temp_path " << directory << "/scgi;\n"
         << "    default_type application/octet-stream;\n"
         << "    sendfile on;\n"
         << "    server {\n"
         << "        listen " << address << ":80" << listenOptions << ";\n"
         << "        server_name _;\n"
         << "        root " << root << ";\n"
         << "        location / { }\n"
         // In the server block, so that an access_log among the extra lines
         // adds to them instead of replacing them.
         << "        access_log " << directory << "/access.log;\n"
         << "        access_log " << directory << "/sent.log sent;\n"
         << "        access_log " << directory << "/connections.log connections;\n"
         << "        " << extraLocations << "\n"
         << "    }\n"
         << "}\n";
    return text.str();
}

}  // namespace

NginxServer::NginxServer(const std::string& address, const std::string& root, const std::string& extraLocations,
                         const std::string& listenOptions)
    : m_strAddress(address)
{
    char pattern[] = "/tmp/tolvane-nginx-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error(std::string("NginxServer: mkdtemp: ") + strerror(errno));
    m_strDirectory = pattern;
    std::string configPath = m_strDirectory + "/nginx.conf";
    std::ofstream(configPath) << Configuration(m_strDirectory, address, root, extraLocations, listenOptions);

    std::string errorLog = m_strDirectory + "/error.log";
    std::string globals = "daemon off;";
    const char* argv[] = {"/usr/sbin/nginx", "-p", m_strDirectory.c_str(), "-c", configPath.c_str(),
                          "-e", errorLog.c_str(), "-g", globals.c_str(), nullptr};
    // A group of its own, so a stuck server is killed together with its worker.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    int spawned = posix_spawn(&m_pid, argv[0], nullptr, &attributes, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        m_pid = -1;
        std::filesystem::remove_all(m_strDirectory);
        throw std::runtime_error(std::string("NginxServer: cannot start nginx: ") + strerror(spawned));
    }
    if (!WaitUntilServing(m_pid, [&] { return Accepts(address); }, 10)) {
        std::string log = ErrorLog();
        Stop();
        throw std::runtime_error("NginxServer: nginx does not accept on " + address + ":80:\n" + log);
    }
}

NginxServer::~NginxServer()
{
    Stop();
}

std::string NginxServer::Url(const std::string& path) const
{
    return "http://" + m_strAddress + path;
}

std::string NginxServer::ErrorLog() const
{
    return ReadWholeFile(m_strDirectory + "/error.log");
}

std::string NginxServer::SentLog() const
{
    return ReadWholeFile(m_strDirectory + "/sent.log");
}

long long NginxServer::BytesSent(size_t requests) const
{
    std::string log;
    for (int waited = 0; waited < 100; waited++) {
        log = SentLog();
        if (static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= requests)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    long long total = 0;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int status = 0;
        long long sent = 0;
        fields >> status >> sent;
        total += sent;
    }
    return total;
}

std::vector<ServedRequest> NginxServer::ServedRequests() const
{
    std::vector<ServedRequest> requests;
    std::istringstream lines(ConnectionLog());
    ServedRequest request;
    while (lines >> request.connection >> request.connectionRequests >> request.uri >> request.status)
        requests.push_back(request);
    return requests;
}

std::string NginxServer::ConnectionLog() const
{
    return ReadWholeFile(m_strDirectory + "/connections.log");
}

void NginxServer::Stop()
{
    EndServerProcess(m_pid, m_strDirectory);
}
