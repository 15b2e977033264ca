#include "update/Transaction.h"

#include "platform/toolkit/runlog.h"
#include "platform/toolkit/textrules.h"
#include "update/FolderListing.h"
#include "update/InstallFolders.h"
#include "update/Journal.h"
#include "update/OwnFiles.h"
#include "update/ReleaseRecord.h"
#include "update/WholeFile.h"


namespace {

bool Exists(const CString& strPath)
{
    return GetFileAttributesA(strPath) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const CString& strPath)
{
    DWORD dwAttributes = GetFileAttributesA(strPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FlushFile(const CString& strPath)
{
    HANDLE hFile = CreateFileA(strPath, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    bool bFlushed = FlushFileBuffers(hFile) != FALSE;
    CloseHandle(hFile);
    return bFlushed;
}

// Puts on the disk the names that moves without write-through changed: the
// file system logs them, and a folder's flush writes out that log, so one
// flush for each folder of the installation stands for one for each move. A
// volume that cannot flush a folder cannot promise a write-through either;
// there the moves stand as they are.
void FlushFolders(const CString& strDirectory)
{
    for (LPCSTR pszFolder : kInstallFolders) {
        HANDLE hFolder = CreateFileA(strDirectory + pszFolder, GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, NULL);
        if (hFolder != INVALID_HANDLE_VALUE) {
            FlushFileBuffers(hFolder);
            CloseHandle(hFolder);
        }
    }
}

// Room for the updater's own files while it installs: the journal, written
// beside itself when it is rewritten, the new folders, the record of the
// release and the undo's temporary names.
const ULONGLONG kRoomForOwnFiles = 64 * 1024;

// The staged files are already on the disk and a backup by a second name
// needs no room, so the installation adds little more than its journal. A
// disk without that room fails the installation before anything is touched.
bool HasRoom(const CString& strDirectory, const InstallPlan& plan)
{
    ULONGLONG nJournal = 64;
    for (int i = 0; i < plan.GetStepCount(); i++)
        nJournal += static_cast<ULONGLONG>(plan.GetStep(i).strStaged.GetLength() + plan.GetStep(i).strTarget.GetLength()) + 24;
    ULARGE_INTEGER free;
    if (!GetDiskFreeSpaceExA(strDirectory, &free, NULL, NULL) || free.QuadPart >= 2 * nJournal + kRoomForOwnFiles)
        return true;
    RunLog("install failed: no room for the journal: " + RunLogError(ERROR_DISK_FULL));
    return false;
}

bool HasDirectory(const CStringArray& arrDirectories, const CString& strDirectory)
{
    for (int i = 0; i < arrDirectories.GetSize(); i++) {
        if (arrDirectories[i] == strDirectory)
            return true;
    }
    return false;
}

// The steps in the order of replacement, checked against the folder as it is
// now: a target that cannot be replaced fails the plan before anything is
// touched.
bool MakePlan(const CString& strDirectory, const ListedFiles& files, const FolderListing& listing, InstallPlan& plan)
{
    int nPrefix = strDirectory.GetLength();
    // Two rounds: everything else first, then the ".ini" files.
    for (int nRound = 0; nRound < 2; nRound++) {
        for (const ListedFile& file : files) {
            if (EndsWithNoCase(file.strTarget, ".ini") != (nRound == 1))
                continue;
            if (!file.strSubdirectory.IsEmpty()) {
                DWORD dwAttributes = listing.GetAttributes(file.strSubdirectory);
                CString strRelative = file.strSubdirectory.Mid(nPrefix);
                if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
                    if (!HasDirectory(plan.m_arrNewDirectories, strRelative))
                        plan.m_arrNewDirectories.Add(strRelative);
                } else if ((dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                    RunLog("install failed: " + file.strSubdirectory + " is a file, not a folder");
                    return false;
                }
            }
            InstallStep step;
            step.strStaged = file.strStagingPath.Mid(nPrefix);
            step.strTarget = file.strTarget.Mid(nPrefix);
            step.bHadOld = false;
            DWORD dwAttributes = listing.GetAttributes(file.strTarget);
            if (dwAttributes != INVALID_FILE_ATTRIBUTES) {
                // Windows refuses to replace either; Wine would replace a
                // read-only file, so the rule is applied here for both.
                if (dwAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
                    RunLog("install failed: " + file.strTarget + " is a folder or read-only");
                    return false;
                }
                step.bHadOld = true;
            }
            plan.AddStep(step);
        }
    }
    return true;
}

// Fails when something holds the target so that it could not be replaced (a
// running program, a reader without write and delete sharing): found before
// its backup is made, as a second name of a held file could not be removed
// again until it is let go.
bool CanReplace(const CString& strTarget)
{
    HANDLE hTarget = CreateFileA(strTarget, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hTarget == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(hTarget);
    return true;
}

// Keeps the old file under the backup's name: as a second name where the
// volume has hard links, so nothing is copied and no room is needed;
// elsewhere by moving it away, once the journal says that a target may be
// missing; by a copy as the last resort.
bool KeepOldFile(const CString& strDirectory, InstallPlan& plan, const CString& strTarget, const CString& strBackup)
{
    if (CreateHardLinkA(strBackup, strTarget, NULL))
        return true;
    if (!plan.m_bTargetsMayBeMissing) {
        plan.m_bTargetsMayBeMissing = true;
        if (!WriteJournal(strDirectory + kJournalName, plan))
            return false;
    }
    return MoveFileA(strTarget, strBackup) || CopyWholeFile(strTarget, strBackup, kBackupSuffix, 0);
}

// The backup of one step: a step whose staging file is gone has been
// replaced, and a backup that exists is whole and holds the old bytes. A
// fresh installation (with the listing of its folders) knows that every
// staging file is there, and that a backup it finds is none of its own.
bool BackUp(const CString& strDirectory, InstallPlan& plan, const InstallStep& step, const FolderListing* pListing)
{
    CString strTarget = strDirectory + step.strTarget;
    CString strBackup = strTarget + kBackupSuffix;
    if (!step.bHadOld)
        return true;
    if (pListing == NULL && (!Exists(strDirectory + step.strStaged) || Exists(strBackup)))
        return true;
    bool bStale = pListing != NULL && pListing->GetAttributes(strBackup) != INVALID_FILE_ATTRIBUTES;
    if (!CanReplace(strTarget)) {
        RunLog("install failed: cannot replace " + strTarget + ": " + RunLogError(GetLastError()));
        return false;
    }
    if ((!bStale || DeleteFileA(strBackup)) && KeepOldFile(strDirectory, plan, strTarget, strBackup))
        return true;
    RunLog("install failed: cannot back up " + strTarget + ": " + RunLogError(GetLastError()));
    return false;
}

// One step forward, once every backup is on the disk.
bool Replace(const CString& strDirectory, const InstallStep& step)
{
    CString strStaged = strDirectory + step.strStaged;
    if (!Exists(strStaged) || MoveReplacing(strStaged, strDirectory + step.strTarget, 0))
        return true;
    RunLog("install failed: cannot replace " + strDirectory + step.strTarget + ": " + RunLogError(GetLastError()));
    return false;
}

// One step back, once the installation has failed. A step whose staging
// file is there was never replaced. Otherwise the new bytes are first kept
// under a temporary name, then the backup goes back to the target and the
// new bytes to the staging file, each in one move.
bool PutBack(const CString& strDirectory, const InstallPlan& plan, const InstallStep& step)
{
    CString strStaged = strDirectory + step.strStaged;
    CString strTarget = strDirectory + step.strTarget;
    CString strBackup = strTarget + kBackupSuffix;
    CString strKept = strStaged + kBackupSuffix;
    if (Exists(strStaged)) {
        // An old file moved away as its backup goes back to its place.
        if (plan.m_bTargetsMayBeMissing && step.bHadOld && !Exists(strTarget) && Exists(strBackup))
            return MoveReplacing(strBackup, strTarget);
        DeleteFileA(strBackup);
        return true;
    }
    if (!step.bHadOld)
        return !Exists(strTarget) || MoveReplacing(strTarget, strStaged);
    if (Exists(strBackup)) {
        if (!Exists(strKept) && !CreateHardLinkA(strKept, strTarget, NULL) &&
            !CopyWholeFile(strTarget, strKept, kBackupSuffix))
            return false;
        if (!MoveReplacing(strBackup, strTarget))
            return false;
    }
    return !Exists(strKept) || MoveReplacing(strKept, strStaged);
}

bool RunForward(const CString& strDirectory, InstallPlan& plan, const FolderListing* pListing)
{
    for (int i = 0; i < plan.m_arrNewDirectories.GetSize(); i++) {
        CString strPath = strDirectory + plan.m_arrNewDirectories[i];
        if (!IsDirectory(strPath) && !CreateDirectoryA(strPath, NULL)) {
            RunLog("install failed: cannot make the folder " + strPath + ": " + RunLogError(GetLastError()));
            return false;
        }
    }
    // Every backup is whole and on the disk before the first target goes, and
    // every target is on the disk before the record and the clean-up.
    for (int i = 0; i < plan.GetStepCount(); i++) {
        if (!BackUp(strDirectory, plan, plan.GetStep(i), pListing))
            return false;
    }
    FlushFolders(strDirectory);
    RunLog("install: backups made");
    for (int i = 0; i < plan.GetStepCount(); i++) {
        if (!Replace(strDirectory, plan.GetStep(i)))
            return false;
    }
    FlushFolders(strDirectory);
    // The record of the release goes last: it never runs ahead of its files.
    return plan.m_dwReleaseNumber == 0 || WriteReleaseRecord(strDirectory, plan.m_dwReleaseNumber);
}

// Temporary copies that a step cut short may have left.
void DeleteTemporaries(const CString& strDirectory, const InstallStep& step)
{
    CString strKept = strDirectory + step.strStaged + kBackupSuffix;
    DeleteFileA(strKept);
    DeleteFileA(strKept + kBackupSuffix);
    DeleteFileA(strDirectory + step.strTarget + kBackupSuffix + kBackupSuffix);
}

// Only an installation cut short leaves temporary copies, and only a step
// that had an old file has a backup.
void Commit(const CString& strDirectory, const InstallPlan& plan, const CString& strJournal, bool bResumed)
{
    bool bClean = true;
    for (int i = 0; i < plan.GetStepCount(); i++) {
        InstallStep step = plan.GetStep(i);
        CString strBackup = strDirectory + step.strTarget + kBackupSuffix;
        if (bResumed)
            DeleteTemporaries(strDirectory, step);
        if (step.bHadOld && Exists(strBackup) && !DeleteFileA(strBackup))
            bClean = false;
    }
    // A backup that would not go keeps the journal, so the next start
    // finishes the clean-up.
    if (bClean)
        DeleteFileA(strJournal);
}

void Undo(const CString& strDirectory, InstallPlan& plan, const CString& strJournal)
{
    // From here on a start after a kill goes on putting back, never forward.
    if (!plan.m_bUndoing) {
        plan.m_bUndoing = true;
        if (!WriteJournal(strJournal, plan))
            return;
    }
    for (int i = plan.GetStepCount() - 1; i >= 0; i--) {
        if (!PutBack(strDirectory, plan, plan.GetStep(i)))
            return;  // the journal stays: the next start tries again
    }
    for (int i = 0; i < plan.GetStepCount(); i++)
        DeleteTemporaries(strDirectory, plan.GetStep(i));
    for (INT_PTR i = plan.m_arrNewDirectories.GetSize() - 1; i >= 0; i--)
        RemoveDirectoryA(strDirectory + plan.m_arrNewDirectories[i]);
    DeleteFileA(strJournal);
}

}  // namespace

bool InstallStagedFiles(const CString& strDirectory, const ListedFiles& files, DWORD dwReleaseNumber)
{
    InstallPlan plan;
    plan.m_dwReleaseNumber = dwReleaseNumber;
    FolderListing listing(strDirectory);
    if (!MakePlan(strDirectory, files, listing, plan))
        return false;
    RunLog("install: " + RunLogNumber(static_cast<DWORD>(plan.GetStepCount())) + " files, " +
           RunLogNumber(static_cast<DWORD>(plan.m_arrNewDirectories.GetSize())) + " new folders");
    if (!HasRoom(strDirectory, plan))
        return false;
    for (int i = 0; i < plan.GetStepCount(); i++) {
        if (!FlushFile(strDirectory + plan.GetStep(i).strStaged)) {
            RunLog("install failed: cannot flush " + plan.GetStep(i).strStaged + ": " + RunLogError(GetLastError()));
            return false;
        }
    }
    // The staging files' names reach the disk with one flush of each folder.
    FlushFolders(strDirectory);
    CString strJournal = strDirectory + kJournalName;
    if (!WriteJournal(strJournal, plan)) {
        RunLog("install failed: cannot write the journal: " + RunLogError(GetLastError()));
        return false;
    }
    bool bForward = false;
    try {
        bForward = RunForward(strDirectory, plan, &listing);
    } catch (...) {
        // An exception half-way (memory running out) puts back what was
        // replaced, as a failed step does, before it goes on to the caller.
        // Should the undo itself be cut short, the journal stays and the
        // next start finishes it.
        Undo(strDirectory, plan, strJournal);
        throw;
    }
    if (!bForward) {
        Undo(strDirectory, plan, strJournal);
        RunLog("install: the old files are back in place");
        return false;
    }
    // From here on every file is in place: an exception in the clean-up
    // leaves the journal, and the next start finishes it.
    Commit(strDirectory, plan, strJournal, false);
    RunLog("install: files replaced");
    return true;
}

void RecoverInterruptedInstallation(const CString& strDirectory)
{
    CString strJournal = strDirectory + kJournalName;
    // A journal cut short while it was written never took effect.
    DeleteFileA(strJournal + kBackupSuffix);
    if (!Exists(strJournal))
        return;
    InstallPlan plan;
    if (!ReadJournal(strJournal, plan)) {
        // The journal only ever appears whole, so this one is not ours.
        DeleteFileA(strJournal);
        return;
    }
    if (!plan.m_bUndoing && RunForward(strDirectory, plan, NULL))
        Commit(strDirectory, plan, strJournal, true);
    else
        Undo(strDirectory, plan, strJournal);
}
