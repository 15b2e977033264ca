#include "update/DownloadPass.h"

#include "platform/toolkit/runlog.h"
#include "update/DeltaDownload.h"
#include "update/FilesInFlight.h"
#include "update/RunMessages.h"
#include "update/StagedDownload.h"
#include "update/StagingRecord.h"
#include "update/ValueArray.h"

namespace {

// What the size pass learnt of one file.
struct MeasuredFile {
    LONG nSize;  // as the release lists it (its delta's, for one made from it), or by its probe
    bool bStaged;  // its probe brought it whole
    bool bFromDelta;  // the installed file is the base of the delta offered for it
};

// Sends the progress range for the total. Whoever changes the total sends it
// again; the last sender sends the final total, whatever the order in which
// the user-interface thread takes the messages.
void SendProgressRange(CRunState& state, LONG volatile& nTotal)
{
    DWORD dwSent = 0;
    do {
        dwSent = static_cast<DWORD>(InterlockedCompareExchange(&nTotal, 0, 0));
        ProgressRangeMessage range = ProgressRangeFor(dwSent);
        SendMessageA(state.m_hProgress, range.message, range.wParam, range.lParam);
    } while (static_cast<DWORD>(InterlockedCompareExchange(&nTotal, 0, 0)) != dwSent);
}

// One file of either pass. Measuring never fails the pass; a small file's
// body that came along is stored as its download at once, and the download
// pass leaves that file alone. A file whose installed copy is the base of
// its delta counts the delta's size and is made from it; if that fails, the
// whole file is fetched, and its size joins the total.
class CPassTask {
public:
    CPassTask(CRunState& state, const ListedFiles& files, const SignedRelease& release,
              CValueArray<MeasuredFile>& measured)
        : m_state(state), m_files(files), m_release(release), m_measured(measured)
    {
    }
    static bool Run(void* pContext, size_t nIndex) { return static_cast<CPassTask*>(pContext)->RunOne(nIndex); }
    bool RunOne(size_t nIndex)
    {
        const ListedFile& file = m_files[nIndex];
        if (m_bMeasuring) {
            if (CanStageFromDelta(file, m_release)) {
                m_measured[nIndex].nSize = m_release.ExpectedSize(file.delta.nPosition);
                m_measured[nIndex].bFromDelta = true;
                return true;
            }
            // A size the release lists is known without asking.
            if (m_measured[nIndex].nSize >= 0)
                return true;
            CKeptBody kept;
            m_measured[nIndex].nSize = MeasureStagedFile(file, &kept);
            if (kept.m_bKept)
                m_measured[nIndex].bStaged = StoreKeptBody(kept, file, m_state.m_nDownloaded);
            return true;
        }
        if (m_measured[nIndex].bStaged)
            return true;
        LONG nSize = m_measured[nIndex].nSize;
        if (m_measured[nIndex].bFromDelta) {
            if (StageFromDelta(m_state, file, m_release, DownloadSizeBound(nSize, file.delta.strPath)))
                return true;
            if (m_state.Stopped())
                return false;
            RunLog(file.strUrl + ": fetched whole instead");
            nSize = m_release.ExpectedSize(file.nPosition);
            InterlockedExchangeAdd(&m_nTotal, nSize);
            SendProgressRange(m_state, m_nTotal);
        }
        return DownloadStagedFile(m_state, file, m_release, DownloadSizeBound(nSize, file.strStagingPath)) == 0;
    }

    bool m_bMeasuring = true;
    // The bytes the pass fetches, as a 32-bit count that wraps.
    LONG volatile m_nTotal = 0;

private:
    CRunState& m_state;
    const ListedFiles& m_files;
    const SignedRelease& m_release;
    CValueArray<MeasuredFile>& m_measured;
};

}  // namespace

bool StoreKeptBody(const CKeptBody& kept, const ListedFile& file, LONG& nDownloaded)
{
    // A record of an earlier run no longer vouches for the staging file.
    CStagingRecord(file.strStagingPath).Forget();
    HANDLE hFile = CreateFileA(file.strStagingPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwLength = static_cast<DWORD>(kept.m_strBytes.GetLength());
    DWORD dwWritten = 0;
    BOOL bWritten = WriteFile(hFile, static_cast<LPCSTR>(kept.m_strBytes), dwLength, &dwWritten, NULL);
    if (!CloseHandle(hFile) || !bWritten || dwWritten != dwLength)
        return false;
    InterlockedExchangeAdd(&nDownloaded, static_cast<LONG>(dwLength));
    return true;
}

ProgressRangeMessage ProgressRangeFor(DWORD dwTotal)
{
    DWORD dwUpper = dwTotal >> 10;
    if (dwUpper <= 0xFFFF)
        return ProgressRangeMessage{PBM_SETRANGE, 0, static_cast<LPARAM>(MAKELPARAM(0, dwUpper))};
    // 64 MiB and more: the 16-bit form would cut the bound and the bar would
    // stand still or jump to full.
    return ProgressRangeMessage{PBM_SETRANGE32, 0, static_cast<LPARAM>(dwUpper)};
}

DWORD DownloadSizeBound(LONG nProbed, const CString& strStagingPath)
{
    DWORD dwBound = kMaxDownloadBytes;
    if (nProbed > 0 && static_cast<DWORD>(nProbed) < dwBound)
        dwBound = static_cast<DWORD>(nProbed);
    // The room is that of the staging file's folder; a disk that cannot be
    // asked leaves the fixed bound.
    int nSlash = strStagingPath.ReverseFind('\\');
    ULARGE_INTEGER room;
    if (nSlash > 0 && GetDiskFreeSpaceExA(strStagingPath.Left(nSlash + 1), &room, NULL, NULL)) {
        ULONGLONG nUsable = room.QuadPart > kDiskMargin ? room.QuadPart - kDiskMargin : 0;
        if (nUsable < dwBound)
            dwBound = static_cast<DWORD>(nUsable);
    }
    return dwBound;
}

bool RunDownloadPass(CRunState& state, const ListedFiles& files, const SignedRelease& release)
{
    CValueArray<MeasuredFile> measured;
    bool bAnyToMeasure = false;
    for (const ListedFile& file : files) {
        LONG nListed = release.ExpectedSize(file.nPosition);
        measured.push_back(MeasuredFile{nListed, false, false});
        bAnyToMeasure = bAnyToMeasure || nListed < 0 || file.delta.nPosition >= 0;
    }
    // Only the sizes the release does not list (none in a signed one) are
    // asked of the server, and only the installed files with a delta
    // offered are read.
    CPassTask task(state, files, release, measured);
    if (bAnyToMeasure)
        RunFilesInFlight(files.size(), CPassTask::Run, &task, state);
    // The sizes add up with 32-bit wrap-around; unsigned arithmetic makes
    // that defined.
    DWORD dwTotal = 0;
    for (const MeasuredFile& file : measured)
        dwTotal += static_cast<DWORD>(file.nSize);
    task.m_nTotal = static_cast<LONG>(dwTotal);
    SendProgressRange(state, task.m_nTotal);
    state.m_dwStartTick = GetTickCount();

    task.m_bMeasuring = false;
    if (!RunFilesInFlight(files.size(), CPassTask::Run, &task, state)) {
        RunLog("result: failed, a file could not be downloaded");
        ShowFailureMessage(state);
        return false;
    }
    return true;
}
