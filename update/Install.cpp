#include "update/Install.h"

#include "platform/toolkit/runlog.h"
#include "update/ReaderStart.h"
#include "update/RunMessages.h"
#include "update/Transaction.h"

namespace {

// How long the installation waits for the reader that was asked to quit.
const DWORD kReaderQuitTimeoutMs = 10000;

}  // namespace

bool WaitForReader(const CRunState& state)
{
    HANDLE hReader = state.ReaderHandle();
    return hReader == NULL || WaitForSingleObject(hReader, kReaderQuitTimeoutMs) == WAIT_OBJECT_0;
}

namespace {

// A reader asked to quit a moment ago may still be saving its state; it gets
// what is left of the same bounded wait.
bool ReaderHasEnded(const CRunState& state)
{
    HANDLE hReader = state.ReaderHandle();
    if (hReader != NULL) {
        DWORD dwWaited = GetTickCount() - state.ReaderAskedTick();
        DWORD dwLeft = dwWaited < kReaderQuitTimeoutMs ? kReaderQuitTimeoutMs - dwWaited : 0;
        if (WaitForSingleObject(hReader, dwLeft) != WAIT_OBJECT_0)
            return false;
    }
    return FindWindowA(NULL, CString("Tolvane ") + state.m_strVersion) == NULL;
}

}  // namespace

bool InstallAndHandOver(CRunState& state, const CString& strDirectory, const ListedFiles& files,
                        const SignedRelease& release, const CString& strNewVersion)
{
    // A close that comes while files are replaced waits for the end of it.
    if (!state.BeginInstallation())
        return false;
    bool bInstalled = InstallStagedFiles(strDirectory, files, release.bSigned ? release.dwNumber : 0);
    if (bInstalled) {
        state.TakeReaderStart();
        StartReader(strDirectory);
    }
    // The result's line and the success come before the message that ends
    // the run, after which the process may end at any moment.
    if (bInstalled)
        RunLog("result: installed version " + RunLogQuoted(strNewVersion, static_cast<size_t>(strNewVersion.GetLength())));
    else
        RunLog("result: failed, the installation did not complete");
    if (bInstalled)
        state.RecordResult(0);
    bool bCloseOwed = state.EndInstallation();
    if (bInstalled || bCloseOwed)
        PostMessageA(state.m_hWnd, WM_CLOSE, 0, 0);
    else
        ShowFailureMessage(state);
    return bInstalled;
}

void StartReaderIfOwed(CRunState& state, const CString& strDirectory)
{
    if (!state.TakeReaderStart())
        return;
    if (ReaderHasEnded(state))
        StartReader(strDirectory);
}
