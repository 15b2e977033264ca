// Resume benchmark: a 64 MiB file from nginx on loopback through the tests'
// cutting relay, fetched by DownloadFile once with the relay passing
// everything and once with it cutting every connection after 10 MiB (the
// real waits between resumes included). Prints, for each, the wall time and
// the bytes nginx counted as sent ($bytes_sent), and their ratios.
//
//     scripts/in-netns build/posix/bench/bench_resume
//
// nginx and the relay bind port 80, hence the private network namespace.
#include "net/DownloadFile.h"
#include "tests/support/CuttingRelay.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/ServerProcess.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

const long long kMiB = 1024 * 1024;

struct Outcome {
    double seconds;
    long long sent;
    size_t requests;
    bool whole;
};

Outcome Fetch(const std::string& directory, const std::string& bytes, std::vector<long long> limits)
{
    NginxServer origin("127.61.62.63", directory + "/www", "", " sndbuf=64k");
    CuttingRelay relay("127.61.62.64", "127.61.62.63", std::move(limits));
    std::string local = directory + "/local.upt";
    CTransferProgress progress;
    auto started = std::chrono::steady_clock::now();
    int nResult = DownloadFile(CString(relay.Url("/big.bin").c_str()), &progress.m_nDownloaded, CString(local.c_str()),
                               &progress);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Outcome outcome{seconds, origin.BytesSent(relay.Connections()), relay.Connections(),
                    nResult == 0 && ReadWholeFile(local) == bytes};
    unlink(local.c_str());
    return outcome;
}

}  // namespace

int main()
{
    char pattern[] = "/tmp/tolvane-bench-resume-XXXXXX";
    std::string directory = mkdtemp(pattern);
    std::string bytes = PatternBytes(64 * kMiB, 9);
    system(("mkdir -p " + directory + "/www").c_str());
    std::ofstream(directory + "/www/big.bin", std::ios::binary) << bytes;

    Outcome whole = Fetch(directory, bytes, {CuttingRelay::kNever});
    Outcome cut = Fetch(directory, bytes, {10 * kMiB});
    system(("rm -rf " + directory).c_str());
    printf("file 64 MiB         wall s   sent bytes   x file   requests   whole\n");
    printf("uncut           %10.2f %12lld %8.3f %10zu %7s\n", whole.seconds, whole.sent,
           static_cast<double>(whole.sent) / static_cast<double>(bytes.size()), whole.requests, whole.whole ? "yes" : "NO");
    printf("cut every 10MiB %10.2f %12lld %8.3f %10zu %7s\n", cut.seconds, cut.sent,
           static_cast<double>(cut.sent) / static_cast<double>(bytes.size()), cut.requests, cut.whole ? "yes" : "NO");
    printf("cut / uncut: wall %.2f x, sent %.3f x\n", cut.seconds / whole.seconds,
           static_cast<double>(cut.sent) / static_cast<double>(whole.sent));
    return whole.whole && cut.whole ? 0 : 1;
}
