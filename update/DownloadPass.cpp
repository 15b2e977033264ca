#include "update/DownloadPass.h"

#include "net/DownloadFile.h"
#include "net/ProbeSize.h"
#include "platform/toolkit/runlog.h"
#include "update/RunMessages.h"
#include "update/FilesInFlight.h"
#include "update/ValueArray.h"

namespace {

// Measures one file; a small file's body that came along is stored as its
// download at once. A probe never fails the pass.
class CSizeTask : public CFileTask {
public:
    CSizeTask(CRunState& state, const ListedFiles& files, CValueArray<LONG>& sizes, CValueArray<bool>& staged)
        : m_state(state), m_files(files), m_sizes(sizes), m_staged(staged)
    {
    }
    bool Run(size_t nIndex) override
    {
        CKeptBody kept;
        m_sizes[nIndex] = ProbeSize(m_files[nIndex].strUrl, &kept);
        if (kept.m_bKept)
            m_staged[nIndex] = StoreKeptBody(kept, m_files[nIndex].strStagingPath, m_state.m_nDownloaded);
        return true;
    }

private:
    CRunState& m_state;
    const ListedFiles& m_files;
    CValueArray<LONG>& m_sizes;
    CValueArray<bool>& m_staged;
};

// Downloads one file that its probe did not already bring.
class CDownloadTask : public CFileTask {
public:
    CDownloadTask(CRunState& state, const ListedFiles& files, const SignedRelease& release,
                  const CValueArray<LONG>& sizes, const CValueArray<bool>& staged)
        : m_state(state), m_files(files), m_release(release), m_sizes(sizes), m_staged(staged)
    {
    }
    bool Run(size_t nIndex) override
    {
        if (m_staged[nIndex])
            return true;
        const ListedFile& file = m_files[nIndex];
        DWORD dwBound = DownloadSizeBound(m_sizes[nIndex], file.strStagingPath);
        return DownloadFile(file.strUrl, &m_state.m_nDownloaded, file.strStagingPath, &m_state,
                            m_release.ExpectedSize(file.nPosition), dwBound) == 0;
    }

private:
    CRunState& m_state;
    const ListedFiles& m_files;
    const SignedRelease& m_release;
    const CValueArray<LONG>& m_sizes;
    const CValueArray<bool>& m_staged;
};

}  // namespace

bool StoreKeptBody(const CKeptBody& kept, const CString& strStagingPath, LONG& nDownloaded)
{
    CFile file;
    if (!file.Open(strStagingPath, CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone))
        return false;
    try {
        file.Write(static_cast<LPCSTR>(kept.m_strBytes), static_cast<UINT>(kept.m_strBytes.GetLength()));
        file.Close();
    } catch (CException* pError) {
        pError->Delete();
        file.Abort();
        return false;
    }
    InterlockedExchangeAdd(&nDownloaded, kept.m_strBytes.GetLength());
    RunLog("file " + RunLogUrl(kept.m_strUrl) + " " + kept.m_strStatus + ", " +
           RunLogNumber(static_cast<DWORD>(kept.m_strBytes.GetLength())) + " bytes, kept from its size probe");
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
    if (!release.bSigned) {
        CSizeTask sizeTask(state, files, sizes, staged);
        RunFilesInFlight(files.size(), sizeTask, state);
    }
    // The sizes add up with 32-bit wrap-around; unsigned arithmetic makes
    // that defined.
    DWORD dwTotal = 0;
    for (LONG nSize : sizes)
        dwTotal += static_cast<DWORD>(nSize);

    ProgressRangeMessage range = ProgressRangeFor(dwTotal);
    SendMessageA(state.m_hProgress, range.message, range.wParam, range.lParam);
    state.m_dwStartTick = GetTickCount();

    CDownloadTask downloadTask(state, files, release, sizes, staged);
    if (!RunFilesInFlight(files.size(), downloadTask, state)) {
        RunLog("result: failed, a file could not be downloaded");
        ShowFailureMessage(state);
        return false;
    }
    return true;
}
