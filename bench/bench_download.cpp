// Downloads one URL into one local file with DownloadFile, the way the
// download pass does: a progress bar owned by a user-interface thread that
// pumps messages, the start tick taken just before. Prints the result, the
// bytes counted, the bar's last position and the time taken.
//
//     bench_download URL LOCAL-PATH [ELAPSED-MS]
//
// ELAPSED-MS puts the start of the download pass that far in the past: with
// more than 5000 every received block sends PBM_SETPOS, as for a file late in
// a long pass.
#include "net/DownloadFile.h"
#include "tests/support/ProgressWindow.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string WindowsPath(std::string path)
{
    for (char& ch : path) {
        if (ch == '/')
            ch = '\\';
    }
    return path;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s URL LOCAL-PATH [ELAPSED-MS]\n", argv[0]);
        return 2;
    }
    ProgressWindow progress;
    CTransferProgress* pState = new CTransferProgress;
    pState->m_hProgress = progress.Handle();
    auto start = std::chrono::steady_clock::now();
    DWORD dwElapsed = argc == 4 ? static_cast<DWORD>(strtoul(argv[3], nullptr, 10)) : 0;
    pState->m_dwStartTick = GetTickCount() - dwElapsed;
    int nResult = DownloadFile(CString(argv[1]), &pState->m_nDownloaded, CString(WindowsPath(argv[2]).c_str()), pState);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int nPosition = progress.Position();
    printf("result %d bytes %ld position %d seconds %.3f\n", nResult, static_cast<long>(pState->m_nDownloaded),
           nPosition, seconds);
    delete pState;
    return nResult == 0 ? 0 : 1;
}
