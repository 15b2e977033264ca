#include "update/UpdateThread.h"

#include "net/FetchPage.h"
#include "ui/resource.h"
#include "update/Authenticity.h"
#include "update/InstallDirectory.h"
#include "update/Manifest.h"
#include "update/ServerHost.h"
#include "update/Stages.h"

const char kUpToDateText[] = "已经是最新版本了!";
const char kUpToDateCaption[] = "Tolvane Update";
const char kFailureText[] = "升级失败，请检测网络后，重新升级...";

namespace {

// Finds the reader's window by its title and asks it to quit. Its process is
// opened first, so that the installation can wait for this very process.
ReaderProcess AskReaderToQuit(const CString& strVersion)
{
    ReaderProcess reader;
    HWND hReader = FindWindowA(NULL, CString("Tolvane ") + strVersion);
    if (hReader == NULL)
        return reader;
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hReader, &dwProcessId);
    if (dwProcessId != 0 && dwProcessId != GetCurrentProcessId())
        reader.hProcess = OpenProcess(SYNCHRONIZE, FALSE, dwProcessId);
    PostMessageA(hReader, WM_QUIT, 0, 0);
    return reader;
}

}  // namespace

void ShowFailureMessage(const CUpdateState& state)
{
    MessageBoxA(state.m_hWnd, kFailureText, AfxGetAppName(), MB_OK | MB_ICONEXCLAMATION);
}

int RunUpdate(CUpdateState& state, const CString& strHost)
{
    CString strCheckUrl = CString("http://") + strHost + "/down/update.asp?ver=" + state.m_strVersion;
    CString strDownloadBase = CString("http://") + strHost + "/down/";

    CString strReply;
    FetchPage(strCheckUrl, strReply);

    if (IsUpToDateReply(strReply)) {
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
    if (!CheckManifestAuthenticity(strReply, state.m_strVersion, release)) {
        ShowFailureMessage(state);
        return -1;
    }

    SetDlgItemTextA(state.m_hWnd, IDC_STATUS_TEXT, NewVersionStatus(arrParts[0]));

    CStringArray arrFileList;
    SplitText(arrParts[1], ",", arrFileList);
    CStringArray arrNames;
    GetProcessedNames(arrFileList, arrNames);

    ReaderProcess reader = AskReaderToQuit(state.m_strVersion);

    bool bDownloaded = RunDownloadPass(state, strDownloadBase, arrNames, release);
    if (bDownloaded && !CheckStagedFiles(GetInstallDirectory(), arrNames, release)) {
        ShowFailureMessage(state);
        bDownloaded = false;
    }
    if (bDownloaded) {
        WaitForReader(reader);
        InstallAndHandOver(state, arrNames, release);
    }
    if (reader.hProcess != NULL)
        CloseHandle(reader.hProcess);
    return bDownloaded ? 0 : -1;
}

DWORD WINAPI UpdateThread(LPVOID pParam)
{
    CUpdateState* pState = static_cast<CUpdateState*>(pParam);
    int nResult = RunUpdate(*pState, UpdateServerHost());
    pState->Release();
    return static_cast<DWORD>(nResult);
}
