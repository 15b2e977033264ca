#include "update/UpdateThread.h"

#include "net/FetchPage.h"
#include "update/Authenticity.h"
#include "update/Manifest.h"
#include "update/DownloadPass.h"
#include "update/Install.h"
#include "update/RunMessages.h"
#include "update/ServerHost.h"

#include <exception>

namespace {

// Finds the reader's window by its title and asks it to quit. Its process is
// opened first, so that the installation can wait for this very process.
void AskReaderToQuit(CRunState& state)
{
    HWND hReader = FindWindowA(NULL, CString("Tolvane ") + state.m_strVersion);
    if (hReader == NULL)
        return;
    DWORD dwProcessId = 0;
    HANDLE hProcess = NULL;
    GetWindowThreadProcessId(hReader, &dwProcessId);
    if (dwProcessId != 0 && dwProcessId != GetCurrentProcessId())
        hProcess = OpenProcess(SYNCHRONIZE, FALSE, dwProcessId);
    state.ReaderAskedToQuit(hProcess);
    PostMessageA(hReader, WM_QUIT, 0, 0);
}

// An exception thrown while files were replaced left the installation's
// gate shut: reopened, a close that came meanwhile takes effect now, as it
// would after a failed installation.
void FailAfterException(CRunState& state)
{
    state.RecordResult(-1);
    if (state.EndInstallation())
        PostMessageA(state.m_hWnd, WM_CLOSE, 0, 0);
    else
        ShowFailureMessage(state);
}

}  // namespace

int RunUpdate(CRunState& state, const CString& strHost)
{
    CString strServer = UpdateServerScheme() + "://" + strHost;
    CString strCheckUrl = strServer + "/down/update.asp?ver=" + state.m_strVersion;
    CString strDownloadBase = strServer + "/down/";

    CString strReply;
    FetchPage(strCheckUrl, strReply);

    if (IsUpToDateReply(strReply)) {
        // Up to date is the run's result even if the window is closed while
        // the box is open.
        state.RecordResult(0);
        MessageBoxA(state.m_hWnd, kUpToDateText, kUpToDateCaption, MB_OK);
        PostMessageA(state.m_hWnd, WM_QUIT, 0, 0);
        // The reader was never asked to quit, so it is not started again.
        return 0;
    }

    CStringArray arrParts;
    SplitText(strReply, "|", arrParts);
    // Without a file list (a failed fetch among them) there is no new version
    // to announce: the dialog keeps its first status line.
    if (arrParts.GetSize() < 2) {
        ShowFailureMessage(state);
        return -1;
    }

    // A build with a release key refuses an unsigned or altered manifest,
    // and one that is not meant for this installation now, before it
    // announces anything or asks the reader to quit.
    SignedRelease release;
    if (!CheckManifestAuthenticity(strReply, state.m_strVersion, state.m_strInstallDirectory, release)) {
        ShowFailureMessage(state);
        return -1;
    }

    SetWindowTextA(state.m_hStatus, NewVersionStatus(arrParts[0]));

    CStringArray arrFileList;
    SplitText(arrParts[1], ",", arrFileList);
    ListedFiles files;
    bool bAllUsable = SelectListedFiles(arrFileList, strDownloadBase, state.m_strInstallDirectory, files);

    AskReaderToQuit(state);
    // A listed file that cannot be installed fails the update before anything
    // is downloaded; the reader asked to quit is started again at the end.
    if (!bAllUsable) {
        ShowFailureMessage(state);
        return -1;
    }

    const CString& strDirectory = state.m_strInstallDirectory;
    if (!RunDownloadPass(state, files, release))
        return -1;
    // Nothing is installed while the reader still runs: its files would
    // stay old beside the new ones.
    if (!CheckStagedFiles(files, release) || !WaitForReader(state)) {
        ShowFailureMessage(state);
        return -1;
    }
    return InstallAndHandOver(state, strDirectory, files, release) ? 0 : -1;
}

DWORD WINAPI UpdateThread(LPVOID pParam)
{
    CRunState* pState = static_cast<CRunState*>(pParam);
    int nResult = -1;
    // An exception that escapes the run (memory running out, say) is one
    // more failure: the installation has already put back what it replaced,
    // so the person gets the failure message and, as after any failure, the
    // reader back when the updater ends.
    try {
        nResult = RunUpdate(*pState, UpdateServerHost());
    } catch (CException* pException) {
        pException->Delete();
        FailAfterException(*pState);
    } catch (const std::exception&) {
        FailAfterException(*pState);
    }
    pState->RecordResult(nResult);
    pState->Release();
    return static_cast<DWORD>(nResult);
}
