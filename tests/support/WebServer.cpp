#include "tests/support/WebServer.h"

#include "tests/support/ServerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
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
#include <vector>

extern char** environ;

namespace {

int Connect(const std::string& address)
{
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(80);
    if (inet_pton(AF_INET, address.c_str(), &remote.sin_addr) != 1)
        return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

std::string ApacheConfiguration(const std::string& directory, const std::string& address, const std::string& root,
                                const std::string& extraConfig)
{
    std::ostringstream text;
    text << "Include /etc/apache2/mods-enabled/*.load\n"
         << "Include /etc/apache2/mods-enabled/*.conf\n"
         << "LoadModule rewrite_module /usr/lib/apache2/modules/mod_rewrite.so\n"
         << "ServerName " << address << "\n"
         << "Listen " << address << ":80\n"
         << "PidFile " << directory << "/apache.pid\n"
         << "DefaultRuntimeDir " << directory << "\n"
         << "Mutex file:" << directory << " default\n"
         << "ErrorLog " << directory << "/error.log\n"
         << "LogLevel info\n"
         << "User www-data\n"
         << "Group www-data\n"
         << "DocumentRoot " << root << "\n"
         << "<Directory " << root << ">\n"
         << "    Require all granted\n"
         << "</Directory>\n"
         << extraConfig << "\n";
    return text.str();
}

std::string LighttpdConfiguration(const std::string& directory, const std::string& address, const std::string& root,
                                  const std::string& extraConfig)
{
    std::ostringstream text;
    text << "server.modules = (\"mod_deflate\", \"mod_redirect\", \"mod_rewrite\")\n"
         << "server.document-root = \"" << root << "\"\n"
         << "server.bind = \"" << address << "\"\n"
         << "server.port = 80\n"
         << "server.errorlog = \"" << directory << "/error.log\"\n"
         << "mimetype.assign = (\".txt\" => \"text/plain\", \"\" => \"application/octet-stream\")\n"
         << extraConfig << "\n";
    return text.str();
}

// Makes the folder and the folders above it passable for the server's own
// user, which Apache switches to.
void OpenToEveryone(const std::string& root)
{
    for (std::filesystem::path path = root; !path.empty() && path != path.root_path(); path = path.parent_path()) {
        std::error_code ignored;
        std::filesystem::permissions(path,
                                     std::filesystem::perms::others_read | std::filesystem::perms::others_exec |
                                         std::filesystem::perms::group_read | std::filesystem::perms::group_exec,
                                     std::filesystem::perm_options::add, ignored);
    }
}

}  // namespace

bool WebServer::CanRunApache()
{
    std::ifstream map("/proc/self/uid_map");
    long inside = -1, outside = -1, count = -1;
    map >> inside >> outside >> count;
    return geteuid() == 0 && inside == 0 && outside == 0 && count == 4294967295L && getpwnam("www-data") != nullptr;
}

WebServer::WebServer(Kind kind, const std::string& address, const std::string& root, const std::string& extraConfig)
    : m_strAddress(address)
{
    char pattern[] = "/tmp/tolvane-web-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error(std::string("WebServer: mkdtemp: ") + strerror(errno));
    m_strDirectory = pattern;
    std::string configPath = m_strDirectory + "/server.conf";
    std::ofstream(configPath) << (kind == Apache ? ApacheConfiguration(m_strDirectory, address, root, extraConfig)
                                                 : LighttpdConfiguration(m_strDirectory, address, root, extraConfig));
    std::vector<std::string> arguments;
    if (kind == Apache) {
        OpenToEveryone(root);
        arguments = {"/usr/sbin/apache2", "-f", configPath, "-D", "FOREGROUND"};
    } else {
        arguments = {"/usr/sbin/lighttpd", "-D", "-f", configPath};
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    // A group of its own, so a stuck server is killed together with its workers.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    int spawned = posix_spawn(&m_pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        m_pid = -1;
        Stop();
        throw std::runtime_error(arguments[0] + ": cannot start: " + strerror(spawned));
    }
    auto accepts = [&] {
        int fd = Connect(address);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    };
    if (!WaitUntilServing(m_pid, accepts, 10)) {
        std::string log = ErrorLog();
        Stop();
        throw std::runtime_error(arguments[0] + " does not accept on " + address + ":80:\n" + log);
    }
}

WebServer::~WebServer()
{
    Stop();
}

std::string WebServer::Url(const std::string& path) const
{
    return "http://" + m_strAddress + path;
}

std::string WebServer::ErrorLog() const
{
    return ReadWholeFile(m_strDirectory + "/error.log");
}

void WebServer::Stop()
{
    EndServerProcess(m_pid, m_strDirectory, true);
}

std::string RawExchange(const std::string& address, const std::string& request, int timeoutMs)
{
    int fd = Connect(address);
    if (fd < 0)
        return std::string();
    std::string reply;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        pollfd wait{fd, POLLIN, 0};
        while (poll(&wait, 1, timeoutMs) == 1) {
            ssize_t count = recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(count));
        }
    }
    close(fd);
    return reply;
}
