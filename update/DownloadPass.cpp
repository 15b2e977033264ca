#include "update/DownloadPass.h"

#include "platform/toolkit/runlog.h"
#include "update/FilesInFlight.h"
#include "update/RunMessages.h"
#include "update/StagedDownload.h"
#include "update/StagingRecord.h"
#include "update/ValueArray.h"

namespace {

// What the size pass learnt of one file.
struct MeasuredFile {
    LONG nSize;  // as the release lists it, or by its probe
    bool bStaged;  // its probe brought it whole
};

// One file of either pass. Measuring never fails the pass; a small file's
// body that came along is stored as its download at once, and the download
// pass leaves that file alone.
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
        DWORD dwBound = DownloadSizeBound(m_measured[nIndex].nSize, file.strStagingPath);
        return DownloadStagedFile(m_state, file, m_release, dwBound) == 0;
    }

    bool m_bMeasuring = true;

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
    bool bAnyUnknown = false;
    for (const ListedFile& file : files) {
        LONG nListed = release.ExpectedSize(file.nPosition);
        measured.push_back(MeasuredFile{nListed, false});
        bAnyUnknown = bAnyUnknown || nListed < 0;
    }
    // Only the sizes the release does not list (none in a signed one) are
    // asked of the server.
    CPassTask task(state, files, release, measured);
    if (bAnyUnknown)
        RunFilesInFlight(files.size(), CPassTask::Run, &task, state);
    // The sizes add up with 32-bit wrap-around; unsigned arithmetic makes
    // that defined.
    DWORD dwTotal = 0;
    for (const MeasuredFile& file : measured)
        dwTotal += static_cast<DWORD>(file.nSize);

    ProgressRangeMessage range = ProgressRangeFor(dwTotal);
    SendMessageA(state.m_hProgress, range.message, range.wParam, range.lParam);
    state.m_dwStartTick = GetTickCount();

    task.m_bMeasuring = false;
    if (!RunFilesInFlight(files.size(), CPassTask::Run, &task, state)) {
        RunLog("result: failed, a file could not be downloaded");
        ShowFailureMessage(state);
        return false;
    }
    return true;
}
