#include "tests/support/SquidServer.h"

#include "tests/support/ServerProcess.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::string Configuration(const std::string& directory, const SquidServer::Options& options, bool asRoot)
{
    std::ostringstream text;
    text << "http_port " << options.address << ":" << SquidServer::kPort << "\n"
         << "tcp_outgoing_address " << options.address << "\n"
         << "pid_filename " << directory << "/squid.pid\n"
         << "access_log stdio:" << directory << "/access.log\n"
         << "cache_log " << directory << "/cache.log\n"
         << "cache_store_log none\n"
         << "coredump_dir " << directory << "\n"
         << "hosts_file " << directory << "/hosts\n"
         // Nothing answers there: a name missing from the hosts file fails.
         << "dns_nameservers 127.0.0.1\n"
         << "cache deny all\n"
         << "cache_mem 4 MB\n"
         << "netdb_filename none\n"
         << "pinger_enable off\n"
         << "shutdown_lifetime 0 seconds\n"
         << "strip_query_terms off\n"
         << "visible_hostname tolvane-test-proxy\n";
    // squid refuses to serve as root and switches to this user.
    if (asRoot)
        text << "cache_effective_user proxy\n";
    if (options.askForCredentials) {
        text << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << directory << "/passwd\n"
             << "auth_param basic children 1 startup=0\n"
             << "acl check urlpath_regex ^/down/update\\.asp\n"
             << "acl authenticated proxy_auth REQUIRED\n"
             << "http_access allow check\n"
             << "http_access allow authenticated\n";
    }
    text << "http_access allow all\n";
    return text.str();
}

}  // namespace

SquidServer::SquidServer(const Options& options) : m_strAddress(options.address)
{
    char pattern[] = "/tmp/tolvane-squid-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error(std::string("SquidServer: mkdtemp: ") + strerror(errno));
    m_strDirectory = pattern;
    bool asRoot = geteuid() == 0;
    std::string configPath = m_strDirectory + "/squid.conf";
    std::ofstream(configPath) << Configuration(m_strDirectory, options, asRoot);
    std::ofstream(m_strDirectory + "/hosts") << "127.0.0.1 localhost\n" << options.hosts << "\n";
    std::ofstream(m_strDirectory + "/passwd") << "";
    if (asRoot) {
        const passwd* user = getpwnam("proxy");
        if (user == nullptr) {
            Stop();
            throw std::runtime_error("SquidServer: no user \"proxy\" (package squid)");
        }
        for (const char* name : {"", "/squid.conf", "/hosts", "/passwd"}) {
            if (chown((m_strDirectory + name).c_str(), user->pw_uid, user->pw_gid) != 0) {
                Stop();
                throw std::runtime_error(std::string("SquidServer: chown: ") + strerror(errno));
            }
        }
    }

    // squid names its shared-memory segments after its service name, so
    // squids that run side by side each need a name of their own.
    std::string service = "tolvane" + m_strDirectory.substr(m_strDirectory.size() - 6);
    const char* argv[] = {"/usr/sbin/squid", "-N", "-n", service.c_str(), "-f", configPath.c_str(), nullptr};
    // A group of its own, so a stuck proxy is killed together with its helpers.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    int spawned = posix_spawn(&m_pid, argv[0], nullptr, &attributes, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        m_pid = -1;
        Stop();
        throw std::runtime_error(std::string("SquidServer: cannot start squid: ") + strerror(spawned));
    }
    // A probing connection would be logged as a request of its own, so the
    // cache log tells when the port is open.
    auto listening = [&] { return CacheLog().find("Accepting HTTP Socket connections") != std::string::npos; };
    if (!WaitUntilServing(m_pid, listening, 15)) {
        std::string log = CacheLog();
        Stop();
        throw std::runtime_error("SquidServer: squid does not accept on " + m_strAddress + ":3128:\n" + log);
    }
}

SquidServer::~SquidServer()
{
    Stop();
}

std::string SquidServer::ProxyUrl() const
{
    return "http://" + m_strAddress + ":" + std::to_string(kPort);
}

std::vector<ProxiedRequest> SquidServer::Requests() const
{
    // time elapsed client code/status bytes method URL user hierarchy type
    std::vector<ProxiedRequest> requests;
    std::istringstream lines(AccessLog());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string time, elapsed, client, result, bytes;
        ProxiedRequest request;
        if (!(fields >> time >> elapsed >> client >> result >> bytes >> request.method >> request.url))
            continue;
        size_t slash = result.find('/');
        request.status = slash == std::string::npos ? 0 : atoi(result.c_str() + slash + 1);
        requests.push_back(request);
    }
    return requests;
}

std::string SquidServer::AccessLog() const
{
    return ReadWholeFile(m_strDirectory + "/access.log");
}

std::string SquidServer::CacheLog() const
{
    return ReadWholeFile(m_strDirectory + "/cache.log");
}

void SquidServer::Stop()
{
    EndServerProcess(m_pid, m_strDirectory);
}
