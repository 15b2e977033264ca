/*
 * Makes a listed file's staging file by applying a downloaded delta to the installed file.
 * CanStageFromDelta has to be asked first: it confirms the known sizes and the base, and
 * StageFromDelta does not repeat those checks. StageFromDelta then downloads, verifies, decodes
 * and verifies again, each step depending on the success of the one before.
 */
#include "update/DeltaDownload.h"

#include "platform/toolkit/runlog.h"
#include "update/StagedDownload.h"
#include "update/StagingRecord.h"
#include "update/VcdiffFiles.h"

namespace {

// The offered delta as a download of its own: its digest and size pair by
// its position in the file list, as a listed file's do.
ListedFile DeltaDownload(const ListedFile& file)
{
    // Position, URL and staging path come from the delta, so the shared download and digest check
    // work on it unchanged; with position 5 it is held to arrDigests[5], not to the whole file's
    // digest.
    ListedFile delta;
    delta.nPosition = file.delta.nPosition;
    delta.strName = file.strName;
    delta.strUrl = file.delta.strUrl;
    delta.strStagingPath = file.delta.strPath;
    return delta;
}

const char* DescribeDecoding(VcdiffResult result)
{
    switch (result) {
    case kVcdiffDamaged:
        return "the delta is damaged or does not fit the installed file";
    case kVcdiffReadFailed:
        return "the delta or the installed file could not be read";
    case kVcdiffWriteFailed:
        return "the delta could not be decoded into the staging file";
    default:
        return "the delta needs more memory than there is";
    }
}

// Decodes the downloaded delta against the installed file into the file's
// staging file.
VcdiffResult Decode(const ListedFile& file, DWORD dwResultLength)
{
    HANDLE hSource = CreateFileA(file.strTarget, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
    HANDLE hDelta = CreateFileA(file.delta.strPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    // CREATE_ALWAYS empties a file already there, so old bytes cannot trail a shorter result.
    HANDLE hTarget = CreateFileA(file.strStagingPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 NULL);
    // This value stands when the source or the delta did not open; a target that did not open
    // takes precedence as a write failure.
    VcdiffResult result = kVcdiffReadFailed;
    if (hTarget == INVALID_HANDLE_VALUE)
        result = kVcdiffWriteFailed;
    else if (hSource != INVALID_HANDLE_VALUE && hDelta != INVALID_HANDLE_VALUE)
        result = ApplyVcdiffFiles(hSource, hDelta, hTarget, dwResultLength);
    if (hSource != INVALID_HANDLE_VALUE)
        CloseHandle(hSource);
    if (hDelta != INVALID_HANDLE_VALUE)
        CloseHandle(hDelta);
    // A failed close spoils only a successful decoding, so an earlier error keeps its own reason.
    // The result is tested last so that CloseHandle runs in either case.
    if (hTarget != INVALID_HANDLE_VALUE && !CloseHandle(hTarget) && result == kVcdiffDone)
        result = kVcdiffWriteFailed;
    return result;
}

}  // namespace

bool CanStageFromDelta(const ListedFile& file, const SignedRelease& release)
{
    // ExpectedSize gives -1 for an unchecked release or a position outside the list. Decoding
    // later casts the whole file's size to DWORD, where -1 would become 4294967295.
    if (file.delta.nPosition < 0 || release.ExpectedSize(file.delta.nPosition) < 0 ||
        release.ExpectedSize(file.nPosition) < 0)
        return false;
    // The length first: a file of another length is not read through.
    DWORD dwLength = 0;
    if (!FileLength(file.strTarget, dwLength))
        return false;
    if (dwLength != static_cast<DWORD>(file.delta.nBaseLength) || !HasDigest(file.strTarget, file.delta.strBaseDigest)) {
        RunLog(file.strUrl + ": the installed file is not the base of its delta, so it is fetched whole");
        return false;
    }
    return true;
}

bool StageFromDelta(CRunState& state, const ListedFile& file, const SignedRelease& release, DWORD dwSizeBound)
{
    ListedFile delta = DeltaDownload(file);
    // A record of an earlier run's whole download does not vouch for bytes
    // decoded here.
    CStagingRecord(file.strStagingPath).Forget();
    bool bStaged = false;
    if (DownloadStagedFile(state, delta, release, dwSizeBound) != 0) {
        RunLog(delta.strUrl + ": the delta could not be downloaded");
    } else if (VerifyStagedFile(delta, release.arrDigests)) {
        // Reached only with a delta that has its listed digest. The decoded file still has to
        // match its own digest before it counts as staged.
        VcdiffResult result = Decode(file, static_cast<DWORD>(release.ExpectedSize(file.nPosition)));
        if (result != kVcdiffDone)
            RunLog(delta.strUrl + ": " + DescribeDecoding(result));
        else
            bStaged = VerifyStagedFile(file, release.arrDigests);
    }
    // Runs after failures too, so that no record outlives the delta bytes it describes.
    CStagingRecord(delta.strStagingPath).Forget();
    DeleteFileA(delta.strStagingPath);
    if (bStaged)
        RunLog(file.strUrl + ": made from its delta");
    else
        DeleteFileA(file.strStagingPath);
    return bStaged;
}
