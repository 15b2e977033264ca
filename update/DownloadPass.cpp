#include "update/DownloadPass.h"

#include "net/DownloadFile.h"
#include "net/ProbeSize.h"
#include "platform/toolkit/runlog.h"
#include "update/RunMessages.h"
#include "update/FilesInFlight.h"
#include "update/ValueArray.h"

namespace {

// One file of either pass. Measuring never fails the pass; a small file's
// body that came along is stored as its download at once, and the download
// pass leaves that file alone.
class CPassTask : public CFileTask {
public:
    CPassTask(CRunState& state, const ListedFiles& files, const SignedRelease& release, CValueArray<LONG>& sizes,
              CValueArray<bool>& staged)
        : m_state(state), m_files(files), m_release(release), m_sizes(sizes), m_staged(staged)
    {
    }
    bool Run(size_t nIndex) override
    {
        const ListedFile& file = m_files[nIndex];
        if (m_bMeasuring) {
            CKeptBody kept;
            m_sizes[nIndex] = ProbeSize(file.strUrl, &kept);
            if (kept.m_bKept)
                m_staged[nIndex] = StoreKeptBody(kept, file.strStagingPath, m_state.m_nDownloaded);
            return true;
        }
        if (m_staged[nIndex])
            return true;
        DWORD dwBound = DownloadSizeBound(m_sizes[nIndex], file.strStagingPath);
        return DownloadFile(file.strUrl, &m_state.m_nDownloaded, file.strStagingPath, &m_state,
                            m_release.ExpectedSize(file.nPosition), dwBound) == 0;
    }

    bool m_bMeasuring = true;

private:
    CRunState& m_state;
    const ListedFiles& m_files;
    const SignedRelease& m_release;
    CValueArray<LONG>& m_sizes;
    CValueArray<bool>& m_staged;
};

}  // namespace

bool StoreKeptBody(const CKeptBody& kept, const CString& strStagingPath, LONG& nDownloaded)
{
    HANDLE hFile = CreateFileA(strStagingPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwLength = static_cast<DWORD>(kept.m_strBytes.GetLength());
    DWORD dwWritten = 0;
    BOOL bWritten = WriteFile(hFile, static_cast<LPCSTR>(kept.m_strBytes), dwLength, &dwWritten, NULL);
    if (!CloseHandle(hFile) || !bWritten || dwWritten != dwLength)
        return false;
    InterlockedExchangeAdd(&nDownloaded, static_cast<LONG>(dwLength));
    RunLog("file " + RunLogUrl(kept.m_strUrl) + " " + kept.m_strStatus + ", " + RunLogNumber(dwLength) +
           " bytes, kept from its size probe");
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
    CValueArray<LONG> sizes;
    CValueArray<bool> staged;
    for (size_t i = 0; i < files.size(); i++) {
        sizes.push_back(release.ExpectedSize(files[i].nPosition));
        staged.push_back(false);
    }
    // A signed release names every size already: nothing to ask the server.
    CPassTask task(state, files, release, sizes, staged);
    if (!release.bSigned)
        RunFilesInFlight(files.size(), task, state);
    // The sizes add up with 32-bit wrap-around; unsigned arithmetic makes
    // that defined.
    DWORD dwTotal = 0;
    for (LONG nSize : sizes)
        dwTotal += static_cast<DWORD>(nSize);

    ProgressRangeMessage range = ProgressRangeFor(dwTotal);
    SendMessageA(state.m_hProgress, range.message, range.wParam, range.lParam);
    state.m_dwStartTick = GetTickCount();

    task.m_bMeasuring = false;
    if (!RunFilesInFlight(files.size(), task, state)) {
        RunLog("result: failed, a file could not be downloaded");
        ShowFailureMessage(state);
        return false;
    }
    return true;
}
