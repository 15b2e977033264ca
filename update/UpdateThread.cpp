#include "update/UpdateThread.h"

#include "net/ConnectionPool.h"
#include "net/FetchPage.h"
#include "platform/proxy.h"
#include "platform/toolkit/runlog.h"
#include "update/Authenticity.h"
#include "update/Manifest.h"
#include "update/OwnFiles.h"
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
    RunLog("result: failed, an unexpected error (out of memory?)");
    state.RecordResult(-1);
    if (state.EndInstallation())
        PostMessageA(state.m_hWnd, WM_CLOSE, 0, 0);
    else
        ShowFailureMessage(state);
}

// The run's first line: what was asked and how the server is reached.
void LogRunStart(const CRunState& state, const CString& strHost)
{
    CString strWhat = "version " + state.m_strVersion + ", build " + (IsSignedBuild() ? "signed" : "unsigned") +
                      ", scheme " + UpdateServerScheme() + ", proxy ";
    ProxyServer proxy;
    if (FindProxyForHost(UpdateServerScheme(), strHost, proxy))
        strWhat += CString(proxy.szHost) + ":" + RunLogNumber(proxy.nPort);
    else
        strWhat += "none";
    RunLogStart(state.m_strInstallDirectory + kLogName, strWhat);
}

int Fail(CRunState& state, const char* pszReason)
{
    RunLog(CString("result: failed, ") + pszReason);
    ShowFailureMessage(state);
    return -1;
}

}  // namespace

int RunUpdate(CRunState& state, const CString& strHost)
{
    CString strServer = UpdateServerScheme() + "://" + strHost;
    CString strCheckUrl = strServer + "/down/update.asp?ver=" + state.m_strVersion;
    CString strDownloadBase = strServer + "/down/";

    LogRunStart(state, strHost);
    CString strReply;
    FetchPage(strCheckUrl, strReply);

    if (IsUpToDateReply(strReply)) {
        // A build with a release key believes only an answer that its key
        // signed for this installation now: anyone who answers the check
        // could otherwise hold it at its version for ever.
        if (!CheckUpToDateAuthenticity(strReply, state.m_strVersion, state.m_strInstallDirectory))
            return Fail(state, "the up-to-date answer was refused");
        RunLog("result: up to date");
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
    if (arrParts.GetSize() < 2)
        return Fail(state, "the check gave no manifest");

    // A build with a release key refuses an unsigned or altered manifest,
    // and one that is not meant for this installation now, before it
    // announces anything or asks the reader to quit.
    SignedRelease release;
    if (!CheckManifestAuthenticity(strReply, state.m_strVersion, state.m_strInstallDirectory, release))
        return Fail(state, "the release was refused");

    SetWindowTextA(state.m_hStatus, NewVersionStatus(arrParts[0]));

    CStringArray arrFileList;
    SplitText(arrParts[1], ",", arrFileList);
    RunLog("manifest: version " + RunLogQuoted(arrParts[0], static_cast<size_t>(arrParts[0].GetLength())) + ", " +
           RunLogNumber(static_cast<DWORD>(arrFileList.GetSize())) + " names");
    ListedFiles files;
    bool bAllUsable = SelectListedFiles(arrFileList, strDownloadBase, state.m_strInstallDirectory, files);

    AskReaderToQuit(state);
    // A listed file that cannot be installed fails the update before anything
    // is downloaded; the reader asked to quit is started again at the end.
    if (!bAllUsable)
        return Fail(state, "the manifest lists a name that cannot be installed");

    const CString& strDirectory = state.m_strInstallDirectory;
    if (!RunDownloadPass(state, files, release))
        return -1;
    // Nothing is installed while the reader still runs: its files would
    // stay old beside the new ones.
    if (!CheckStagedFiles(files, release))
        return Fail(state, "a downloaded file was refused");
    if (!WaitForReader(state))
        return Fail(state, "the reader did not quit");
    return InstallAndHandOver(state, strDirectory, files, release, arrParts[0]) ? 0 : -1;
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
    // The connections kept between the run's requests end with it.
    RunConnectionPool().Empty();
    pState->RecordResult(nResult);
    pState->Release();
    return static_cast<DWORD>(nResult);
}
