/*
 * Builds a throwaway installation under /tmp, runs the updater and readers in it as child
 * processes, and reads back what they left: output, logs, requests and the folder tree. Everything
 * hangs on the one root folder, which holds the programs, the served files, the window folder and
 * the logs. A test puts files up with Serve before SignedReply, which digests them from disk, and
 * starts the server before an update that needs it. The destructor stops the server, kills every
 * process still running from the root and only then deletes it.
 */
#include "tests/e2e/Installation.h"

#include "tests/support/Command.h"
#include "tests/support/TestAddress.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The stat line reads like "42 (name) S 1", and the name may itself hold blanks or parentheses, so
// the state is looked for two places after the last one that closes. A process that has vanished
// gives an empty text and counts as a zombie too, since nothing is left to kill.
bool IsZombie(const std::string& pid)
{
    std::string stat = ReadBytes("/proc/" + pid + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

// An inherited entry gives way to one of the same name in extra, as a variable listed twice would
// usually be read from its first place. The "=" is part of the comparison, so an inherited LC does
// not fall to an extra LC_ALL=C.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool replaced = std::any_of(extra.begin(), extra.end(),
                                    [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (!replaced)
            merged.push_back(text);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

// The pointers lead into the strings themselves, so texts must outlive the result and stay
// unchanged. The closing nullptr is how execve finds the end.
std::vector<char*> PointerArray(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs in the forked child, so it uses system calls only. The mount
// namespace keeps the bound hosts file away from everyone else.
[[noreturn]] void ExecChild(char** argv, char** envp, const char* hostsPath, const char* outputPath, bool inputEnded)
{
    if (hostsPath != nullptr) {
        // The mounts are made private before the bind: with shared propagation the new hosts file
        // would show up outside this namespace as well. All of this needs the right to mount, and
        // exit code 126 tells a failed setup from 127, a failed execve.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(hostsPath, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
            _exit(126);
    }
    // Input that never ends, as a person who has not answered yet gives: the
    // child holds the pipe's writing end itself.
    int pipeEnds[2] = {-1, -1};
    int input = inputEnded ? open("/dev/null", O_RDONLY) : pipe(pipeEnds) == 0 ? pipeEnds[0] : -1;
    // Both output streams share this one description, and O_APPEND adds to what the file already
    // holds instead of cutting it.
    int output = open(outputPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (input < 0 || output < 0)
        _exit(126);
    dup2(input, 0);
    dup2(output, 1);
    dup2(output, 2);
    // A group of its own, so that a Ctrl+C meant for the test runner never
    // reaches it and a signal for it reaches nobody else.
    setpgid(0, 0);
    execve(argv[0], argv, envp);
    _exit(127);
}

}  // namespace

// A file that is missing or cannot be opened reads as empty, without an error; IsZombie and
// UpdateHostName count on that.
std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

// lstat looks at the link itself, so a symbolic link whose target is gone still exists here.
bool PathExists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListTree(const std::string& folder)
{
    // Names are cut from the paths as listed, never looked up again: a run
    // still going renames its files while the tests watch.
    std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(base, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::string name = it->path().string().substr(base.size());
        if (name == "Update.log")
            continue;
        if (it->is_directory(error))
            name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Names that neither the old state nor, for bNew, the new one accounts for. Staging files are
// tolerated only while the old version stands: Quillo.exe.upt passes with bNew false and is
// reported with bNew true.
std::vector<std::string> LeftBehind(const std::string& folder, const std::vector<std::string>& before,
                                    const std::vector<std::string>& installed, bool bNew)
{
    std::set<std::string> expected(before.begin(), before.end());
    if (bNew)
        expected.insert(installed.begin(), installed.end());
    std::vector<std::string> left;
    for (const std::string& name : ListTree(folder)) {
        bool bStaging = name.size() > 4 && (name.compare(name.size() - 4, 4, ".upt") == 0 ||
                                            name.compare(name.size() - 4, 4, ".upr") == 0);
        if (expected.count(name) == 0 && name != "reader.log" && !(bStaging && !bNew))
            left.push_back(name);
    }
    return left;
}

// The reply is the message, its signature in lower-case hex and a line end. openssl reads the
// message from the scratch file, so the signed bytes are exactly those returned. The -v keeps od
// from folding repeated rows into a "*", which would spoil the hex.
std::string SignWithTestKey(const std::string& message, const std::string& scratch)
{
    WriteBytes(scratch, message);
    return message +
           CommandOutput("openssl dgst -sha256 -sign '" + std::string(TOLVANE_BINARY_DIR) + "/test-release-key.pem' '" +
                         scratch + "' | od -An -vtx1 | tr -d ' \\n'") +
           "\r\n";
}

std::string UpdateProgram()
{
    return std::string(TOLVANE_BINARY_DIR) + "/Update";
}

std::string UpdateHttpsProgram()
{
    return std::string(TOLVANE_BINARY_DIR) + "/https/Update";
}

std::string UpdateSignedProgram()
{
    return std::string(TOLVANE_BINARY_DIR) + "/signed/Update";
}

std::string ReaderProgram()
{
    return std::string(TOLVANE_BINARY_DIR) + "/tests/reader/Quillo";
}

// Takes the name from the build's CMake cache, so that the hosts entry written for a child names
// the host this build was configured with.
std::string UpdateHostName()
{
    const std::string key = "TOLVANE_UPDATE_HOST:STRING=";
    for (const std::string& line : Lines(ReadBytes(std::string(TOLVANE_BINARY_DIR) + "/CMakeCache.txt"))) {
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size());
    }
    return "update.tolvane.invalid";
}

ChildProcess::ChildProcess(const Options& options)
    : m_strOutputPath(options.outputPath.empty() ? "/dev/null" : options.outputPath)
{
    const char* hostsPath = nullptr;
    if (!options.hostsAddress.empty()) {
        m_strHostsPath = m_strOutputPath + ".hosts";
        // This file hides the whole of /etc/hosts from the child, so localhost has to be listed
        // again.
        WriteBytes(m_strHostsPath, "127.0.0.1 localhost\n" + options.hostsAddress + " " + UpdateHostName() + "\n");
        hostsPath = m_strHostsPath.c_str();
    }
    // The argument and environment arrays are finished before the fork, because the child may make
    // system calls only and must not allocate.
    std::vector<std::string> arguments = options.arguments;
    std::vector<std::string> environment = MergedEnvironment(options.environment);
    std::vector<char*> argv = PointerArray(arguments);
    std::vector<char*> envp = PointerArray(environment);
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error(std::string("fork: ") + strerror(errno));
    if (m_pid == 0)
        ExecChild(argv.data(), envp.data(), hostsPath, m_strOutputPath.c_str(), options.inputEnded);
}

// The blocking waitpid after SIGKILL reaps the child, so no zombie stays, and the hosts file goes
// only once nobody can be using it.
ChildProcess::~ChildProcess()
{
    if (!HasEnded()) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &m_status, 0);
    }
    if (!m_strHostsPath.empty())
        unlink(m_strHostsPath.c_str());
}

// waitpid reports an ended child just once, so the answer is kept in m_bEnded; the same call fills
// m_status for ExitCode and TermSignal, which mean something only after this has returned true.
bool ChildProcess::HasEnded()
{
    if (!m_bEnded && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_bEnded = true;
    return m_bEnded;
}

bool ChildProcess::WaitForEnd(int timeoutMs)
{
    return WaitFor([this] { return HasEnded(); }, timeoutMs);
}

// Until the child is reaped its pid cannot be given to another process. Asking HasEnded first
// keeps the signal from a pid that has already been released.
void ChildProcess::Signal(int signal)
{
    if (!HasEnded())
        kill(m_pid, signal);
}

// -1 stands for an end by signal; 126 and 127 can come from ExecChild, before the program ever
// ran.
int ChildProcess::ExitCode() const
{
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

int ChildProcess::TermSignal() const
{
    return WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0;
}

std::string ChildProcess::Output() const
{
    return ReadBytes(m_strOutputPath);
}

Installation::Installation() : m_strAddress(TestAddress())
{
    char pattern[] = "/tmp/tolvane-e2e-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error(std::string("mkdtemp: ") + strerror(errno));
    m_strRoot = pattern;
    fs::create_directories(Dir());
    fs::create_directories(m_strRoot + "/www/down");
    fs::copy_file(UpdateProgram(), Dir() + "Update");
    fs::copy_file(ReaderProgram(), Dir() + "Quillo.exe");
    chmod((Dir() + "Update").c_str(), 0755);
    chmod((Dir() + "Quillo.exe").c_str(), 0755);
}

// Replaces the copy that the constructor made. Call it before StartUpdate, since Linux refuses to
// write to an executable that is running.
void Installation::UseUpdateProgram(const std::string& program)
{
    fs::copy_file(program, Dir() + "Update", fs::copy_options::overwrite_existing);
    chmod((Dir() + "Update").c_str(), 0755);
}

Installation::~Installation()
{
    // Readers must be gone before the folder is, or they could still write into it during the
    // removal. The error code form keeps the destructor from throwing.
    m_server.reset();
    EndReaders();
    // Read-only files are left by some tests; the owner may remove them anyway.
    std::error_code ignored;
    fs::remove_all(m_strRoot, ignored);
}

// Windows are found by title across processes through a shared folder; a
// folder per test keeps parallel tests from quitting each other's readers.
std::string Installation::WindowDirectorySetting() const
{
    return "TOLVANE_WINDOW_DIR=" + m_strRoot + "/windows";
}

void Installation::Serve(const std::string& name, const std::string& bytes)
{
    WriteBytes(m_strRoot + "/www/down/" + name, bytes);
}

std::string Installation::SignedReply(const std::vector<std::string>& names, const std::string& expires) const
{
    std::string served = m_strRoot + "/www/down/";
    std::string list;
    std::string digests;
    std::string sizes;
    for (const std::string& name : names) {
        list += name + ",";
        // sha256sum prints 64 hex digits and then the file's name, which is cut off here.
        digests += CommandOutput("sha256sum '" + served + name + "'").substr(0, 64) + ",";
        sizes += std::to_string(ReadBytes(served + name).size()) + ",";
    }
    return SignWithTestKey("2.2.0|" + list + "|" + digests + "|" + sizes + "|4|2.1.0|" + expires + "|",
                           m_strRoot + "/signed-message");
}

void Installation::StartServer(const std::string& extraLocations, const std::string& listenOptions)
{
    std::string locations = "access_log " + m_strRoot + "/access.log;\n" +
                            "location = /down/update.asp { default_type text/plain; }\n" + extraLocations;
    m_server = std::make_unique<NginxServer>(m_strAddress, m_strRoot + "/www", locations, listenOptions);
}

std::string Installation::AccessLog() const
{
    return ReadBytes(m_strRoot + "/access.log");
}

int Installation::RequestCount(const std::string& target) const
{
    int count = 0;
    for (const std::string& line : Lines(AccessLog())) {
        // The blank after the target makes the match exact: /down/a does not count a request for
        // /down/a.exe or for /down/a?x=1.
        if (line.find("\"GET " + target + " ") != std::string::npos)
            ++count;
    }
    return count;
}

void Installation::StartReader(const std::string& version, const std::string& relative)
{
    std::string path = Dir() + relative;
    if (!PathExists(path)) {
        fs::create_directories(fs::path(path).parent_path());
        fs::copy_file(ReaderProgram(), path);
        chmod(path.c_str(), 0755);
    }
    // Without a slash, rfind gives npos, and adding 1 wraps it to 0, so Quillo.exe yields the
    // empty folder and old/Quillo.exe yields old/.
    std::string folder = relative.substr(0, relative.rfind('/') + 1);
    ChildProcess::Options options;
    options.arguments = {path, version};
    options.environment = {WindowDirectorySetting()};
    // Stored before the wait, so that a reader that never reports its start is still ended when
    // the exception unwinds.
    m_readers.push_back(std::make_unique<ChildProcess>(options));
    // The pid tells this start from earlier ones of the same version, and the line end keeps pid
    // 123 from matching 1234.
    std::string line = "start " + version + " " + std::to_string(m_readers.back()->Pid());
    if (!WaitFor([&] { return ReaderLog(folder).find(line + "\n") != std::string::npos; }))
        throw std::runtime_error("the reader " + path + " did not start:\n" + ReaderLog(folder));
}

// A logged line matches when it equals the text or adds just a blank and a number to it: "start
// 2.0.3" finds "start 2.0.3 4711" but not "start 2.0.31 4711".
bool Installation::ReaderLogHas(const std::string& line, const std::string& folder) const
{
    for (const std::string& logged : Lines(ReaderLog(folder))) {
        if (logged == line)
            return true;
        if (logged.compare(0, line.size() + 1, line + " ") == 0 && AllDigits(logged.substr(line.size() + 1)))
            return true;
    }
    return false;
}

std::unique_ptr<ChildProcess> Installation::StartUpdate(const std::vector<std::string>& arguments,
                                                        const std::vector<std::string>& environment,
                                                        const std::string& relative, bool resolvesUpdateHost,
                                                        bool inputEnded)
{
    // Counted over the whole test process, so each run gets an output file of its own;
    // SanitizerReports finds these by their update- and .out.
    static int runs = 0;
    ChildProcess::Options options;
    options.arguments.push_back(Dir() + relative);
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    // The terminal mode converts the dialog's texts to the locale's charset.
    options.environment = {"LC_ALL=C.UTF-8", WindowDirectorySetting()};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    if (resolvesUpdateHost)
        options.hostsAddress = m_strHostsAddress.empty() ? m_strAddress : m_strHostsAddress;
    options.outputPath = m_strRoot + "/update-" + std::to_string(++runs) + ".out";
    options.inputEnded = inputEnded;
    return std::make_unique<ChildProcess>(options);
}

// An empty result means that no run of Update printed a report. Undefined-behaviour reports are
// found by "runtime error:", as their lines need not contain the word Sanitizer.
std::string Installation::SanitizerReports() const
{
    std::string reports;
    for (const std::string& name : ListTree(m_strRoot)) {
        if (name.compare(0, 7, "update-") != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".out") != 0)
            continue;
        for (const std::string& line : Lines(ReadBytes(m_strRoot + "/" + name))) {
            if (line.find("Sanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos)
                reports += name + ": " + line + "\n";
        }
    }
    return reports;
}

// Readers started by Update are not our children, and one started just as
// Update ended may not have logged yet; every process whose executable lies
// in this test's folder is ended. Update itself has ended by now, so no new
// one appears after the last pass.
void Installation::EndReaders()
{
    // Passes repeat until one finds nothing, with a bound of 50 pauses of 10 ms, about half a
    // second, so that a process that will not die cannot hang the test.
    for (int pass = 0; pass < 50; pass++) {
        bool found = false;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
            std::string pid = entry.path().filename().string();
            if (!AllDigits(pid))
                continue;
            std::error_code error;
            std::string exe = fs::read_symlink(entry.path() / "exe", error).string();
            // The slash after the root keeps out folders whose names merely begin alike. Killed
            // children of ours stay zombies until m_readers is cleared below, so without the
            // zombie check they could be found again on each pass.
            if (!error && exe.compare(0, m_strRoot.size() + 1, m_strRoot + "/") == 0 && !IsZombie(pid)) {
                kill(std::stoi(pid), SIGKILL);
                found = true;
            }
        }
        if (!found)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_readers.clear();
}
