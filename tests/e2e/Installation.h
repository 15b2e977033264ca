// Helpers for running the real posix Update program end to end: a fresh
// installation folder holding copies of Update and of the test reader, an
// nginx that answers for the update server's host name, and child processes
// that see that name resolve to the test's own address.
#pragma once

#include "tests/support/NginxServer.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);
// Names under the folder, relative to it, sorted; folders end in "/". The
// updater's record of its runs is left out: it is no part of an installation.
std::vector<std::string> ListTree(const std::string& folder);
// What a run that was cut short left in the folder once a fresh start has
// recovered it: the names beyond those it held before and, when the folder
// is new, the installed ones. Staging files and their resume records may
// stay while the folder is old; the restarted reader's log is no leftover.
std::vector<std::string> LeftBehind(const std::string& folder, const std::vector<std::string>& before,
                                    const std::vector<std::string>& installed, bool bNew);
// The built programs of this build tree.
std::string UpdateProgram();
// The same updater built for an https update server.
std::string UpdateHttpsProgram();
// The same updater built to check releases signed with the build tree's
// test key, test-release-key.pem.
std::string UpdateSignedProgram();
std::string ReaderProgram();
// The update server's host name that this build tree was configured with.
std::string UpdateHostName();

// The signed form of a manifest whose elements before the signature are
// message: message and the hex signature with the build tree's test key, as
// the release tool writes it. scratch is a file it may use.
std::string SignWithTestKey(const std::string& message, const std::string& scratch);

// How many requests an unsigned run makes for a file of that size: its probe
// brings the whole body of a file of at most 64 KiB, which is then not asked
// for again; a larger one is measured and then downloaded.
inline int RequestsForFile(size_t nBytes)
{
    return nBytes <= 65536 ? 1 : 2;
}

// Polls the condition every 10 ms until it holds or timeoutMs has passed.
// The limits only keep a broken run from hanging the test; nothing measures
// how long the wait took.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = 20000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A child process. The update server's host name resolves to hostsAddress in
// it: it runs in a mount namespace of its own with a private hosts file
// bound over /etc/hosts. Stdin is a pipe that never ends, or /dev/null;
// stdout and stderr go to a file.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments;  // program path first
        std::vector<std::string> environment;  // added to this process's environment
        std::string hostsAddress;  // empty: the system's hosts file
        std::string outputPath;  // empty: /dev/null
        bool inputEnded = false;  // stdin /dev/null, as a scripted run has
    };
    explicit ChildProcess(const Options& options);
    ~ChildProcess();  // kills the process if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // True once the process has ended (it is then reaped).
    bool HasEnded();
    bool WaitForEnd(int timeoutMs = 20000);
    void Signal(int signal);
    // Valid after the end: the exit code, or -1 when a signal ended it.
    int ExitCode() const;
    int TermSignal() const;
    std::string Output() const;

private:
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_bEnded = false;
    std::string m_strOutputPath;
    std::string m_strHostsPath;
};

// One test's world: a temporary folder with the installation ("install/",
// with Update and Quillo.exe), the server's files ("www/down/") and room for
// anything else; an nginx on the test's address serving www/ with its access
// log; and the readers started from it, all ended on destruction.
class Installation {
public:
    Installation();
    ~Installation();

    std::string Root() const { return m_strRoot; }
    // Host path of the installation folder, ending in "/".
    std::string Dir() const { return m_strRoot + "/install/"; }
    std::string InstallPath(const std::string& relative) const { return Dir() + relative; }
    // Puts another build of the updater in place of the installation's.
    void UseUpdateProgram(const std::string& program);
    // Puts a file on the update server under /down/.
    void Serve(const std::string& name, const std::string& bytes);
    // The exact bytes of the check reply.
    void SetReply(const std::string& bytes) { Serve("update.asp", bytes); }
    // The check's reply for version 2.2.0, made for 2.1.0, as the release
    // tool signs it with the build tree's test key: the digest and size of
    // each named file as served, release 4 and the expiry given (empty:
    // none).
    std::string SignedReply(const std::vector<std::string>& names, const std::string& expires = "") const;
    // Starts nginx on the test's address; extraLocations go into its server
    // block, listenOptions after its listen address (see NginxServer).
    void StartServer(const std::string& extraLocations = "", const std::string& listenOptions = "");
    const NginxServer& Server() const { return *m_server; }
    // The address the update server's name resolves to for the updater
    // started from now on (a relay in front of the server, say); empty: the
    // server's own.
    void ResolveUpdateHostTo(const std::string& address) { m_strHostsAddress = address; }
    void StopServer() { m_server.reset(); }
    std::string Address() const { return m_strAddress; }
    std::string AccessLog() const;
    // How many logged requests had a request line starting with "GET " + target.
    int RequestCount(const std::string& target) const;

    // Starts a copy of the test reader at relative path (default the
    // installation's Quillo.exe) with the given command-line tail, and waits
    // until its window exists. Its log is reader.log beside it.
    void StartReader(const std::string& version, const std::string& relative = "Quillo.exe");
    std::string ReaderLog(const std::string& folder = "") const { return ReadBytes(Dir() + folder + "reader.log"); }
    bool ReaderLogHas(const std::string& line, const std::string& folder = "") const;

    // Starts the installation's Update (or the copy at the relative path)
    // with the command-line arguments. With resolvesUpdateHost false the
    // update server's name resolves nowhere for it, so only a proxy can
    // reach the server. With inputEnded its stdin is /dev/null, as in a
    // script, instead of input that never ends.
    std::unique_ptr<ChildProcess> StartUpdate(const std::vector<std::string>& arguments,
                                              const std::vector<std::string>& environment = {},
                                              const std::string& relative = "Update",
                                              bool resolvesUpdateHost = true, bool inputEnded = false);

    // Lines of sanitizer reports in the output of every Update run so far.
    std::string SanitizerReports() const;

private:
    void EndReaders();
    std::string WindowDirectorySetting() const;

    std::string m_strRoot;
    std::string m_strAddress;
    std::string m_strHostsAddress;
    std::unique_ptr<NginxServer> m_server;
    std::vector<std::unique_ptr<ChildProcess>> m_readers;
};
