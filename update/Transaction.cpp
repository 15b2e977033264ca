#include "update/Transaction.h"

#include "update/Journal.h"
#include "update/OwnFiles.h"
#include "update/ReleaseRecord.h"

#include <cctype>
#include <cstring>

namespace {

// A file that a scanner or an indexer opens for a moment is retried this many
// times, this far apart; a file held for longer fails the installation.
const int kHeldAttempts = 6;
const DWORD kHeldRetryMs = 50;
const DWORD kCopyBlockSize = 65536;

bool Exists(const CString& strPath)
{
    return GetFileAttributesA(strPath) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const CString& strPath)
{
    DWORD dwAttributes = GetFileAttributesA(strPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsHeldError(DWORD dwError)
{
    return dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION || dwError == ERROR_ACCESS_DENIED;
}

// Replaces the target with the source in one step, on the disk when it returns.
bool Move(const CString& strFrom, const CString& strTo)
{
    for (int nAttempt = 1;; nAttempt++) {
        if (MoveFileExA(strFrom, strTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        if (nAttempt == kHeldAttempts || !IsHeldError(GetLastError()))
            return false;
        Sleep(kHeldRetryMs);
    }
}

HANDLE OpenToRead(const CString& strPath)
{
    for (int nAttempt = 1;; nAttempt++) {
        HANDLE hFile = CreateFileA(strPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (hFile != INVALID_HANDLE_VALUE || nAttempt == kHeldAttempts || !IsHeldError(GetLastError()))
            return hFile;
        Sleep(kHeldRetryMs);
    }
}

bool CopyBytes(HANDLE hFrom, HANDLE hTo)
{
    char block[kCopyBlockSize];
    for (;;) {
        DWORD dwRead = 0;
        if (!ReadFile(hFrom, block, sizeof block, &dwRead, NULL))
            return false;
        if (dwRead == 0)
            return FlushFileBuffers(hTo) != FALSE;
        DWORD dwWritten = 0;
        if (!WriteFile(hTo, block, dwRead, &dwWritten, NULL) || dwWritten != dwRead)
            return false;
    }
}

// A file of our own as a whole copy of another, or not at all: the copy is
// made under a temporary name and moved into place once it is on the disk,
// so that a copy cut short can never be taken for a whole one.
bool CopyWhole(const CString& strFrom, const CString& strTo)
{
    CString strTemporary = strTo + kBackupSuffix;
    HANDLE hFrom = OpenToRead(strFrom);
    if (hFrom == INVALID_HANDLE_VALUE)
        return false;
    HANDLE hTo = CreateFileA(strTemporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    bool bCopied = hTo != INVALID_HANDLE_VALUE && CopyBytes(hFrom, hTo);
    CloseHandle(hFrom);
    if (hTo != INVALID_HANDLE_VALUE)
        CloseHandle(hTo);
    if (bCopied && Move(strTemporary, strTo))
        return true;
    DeleteFileA(strTemporary);
    return false;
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

// Letter case aside, as Windows compares names; the ending is ASCII.
bool EndsWithNoCase(const CString& strText, const char* pszEnding)
{
    int nLength = static_cast<int>(strlen(pszEnding));
    if (strText.GetLength() < nLength)
        return false;
    const char* pszTail = static_cast<const char*>(strText) + strText.GetLength() - nLength;
    for (int i = 0; i < nLength; i++) {
        if (tolower(static_cast<unsigned char>(pszTail[i])) != tolower(static_cast<unsigned char>(pszEnding[i])))
            return false;
    }
    return true;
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
bool MakePlan(const CString& strDirectory, const ListedFiles& files, InstallPlan& plan)
{
    int nPrefix = strDirectory.GetLength();
    // Two rounds: everything else first, then the ".ini" files.
    for (int nRound = 0; nRound < 2; nRound++) {
        for (const ListedFile& file : files) {
            if (EndsWithNoCase(file.strTarget, ".ini") != (nRound == 1))
                continue;
            if (!file.strSubdirectory.IsEmpty()) {
                DWORD dwAttributes = GetFileAttributesA(file.strSubdirectory);
                CString strRelative = file.strSubdirectory.Mid(nPrefix);
                if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
                    if (!HasDirectory(plan.m_arrNewDirectories, strRelative))
                        plan.m_arrNewDirectories.Add(strRelative);
                } else if ((dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                    return false;
                }
            }
            InstallStep step;
            step.strStaged = file.strStagingPath.Mid(nPrefix);
            step.strTarget = file.strTarget.Mid(nPrefix);
            step.bHadOld = false;
            DWORD dwAttributes = GetFileAttributesA(file.strTarget);
            if (dwAttributes != INVALID_FILE_ATTRIBUTES) {
                // Windows refuses to replace either; Wine would replace a
                // read-only file, so the rule is applied here for both.
                if (dwAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
                    return false;
                step.bHadOld = true;
            }
            plan.AddStep(step);
        }
    }
    return true;
}

// One step forward. A step whose staging file is gone has been replaced; a
// backup that exists is whole and holds the old bytes, so it is kept.
bool Replace(const CString& strDirectory, const InstallStep& step)
{
    CString strStaged = strDirectory + step.strStaged;
    CString strTarget = strDirectory + step.strTarget;
    CString strBackup = strTarget + kBackupSuffix;
    if (!Exists(strStaged))
        return true;
    if (step.bHadOld && !Exists(strBackup) && !CopyWhole(strTarget, strBackup))
        return false;
    return Move(strStaged, strTarget);
}

// One step back, once the installation has failed. A step whose staging
// file is there was never replaced. Otherwise the new bytes are first kept
// under a temporary name, then the backup goes back to the target and the
// new bytes to the staging file, each in one move.
bool PutBack(const CString& strDirectory, const InstallStep& step)
{
    CString strStaged = strDirectory + step.strStaged;
    CString strTarget = strDirectory + step.strTarget;
    CString strBackup = strTarget + kBackupSuffix;
    CString strKept = strStaged + kBackupSuffix;
    if (Exists(strStaged)) {
        DeleteFileA(strBackup);
        return true;
    }
    if (!step.bHadOld)
        return !Exists(strTarget) || Move(strTarget, strStaged);
    if (Exists(strBackup)) {
        if (!Exists(strKept) && !CopyWhole(strTarget, strKept))
            return false;
        if (!Move(strBackup, strTarget))
            return false;
    }
    return !Exists(strKept) || Move(strKept, strStaged);
}

bool RunForward(const CString& strDirectory, const InstallPlan& plan)
{
    for (int i = 0; i < plan.m_arrNewDirectories.GetSize(); i++) {
        CString strPath = strDirectory + plan.m_arrNewDirectories[i];
        if (!IsDirectory(strPath) && !CreateDirectoryA(strPath, NULL))
            return false;
    }
    for (int i = 0; i < plan.GetStepCount(); i++) {
        if (!Replace(strDirectory, plan.GetStep(i)))
            return false;
    }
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

void Commit(const CString& strDirectory, const InstallPlan& plan, const CString& strJournal)
{
    bool bClean = true;
    for (int i = 0; i < plan.GetStepCount(); i++) {
        InstallStep step = plan.GetStep(i);
        CString strBackup = strDirectory + step.strTarget + kBackupSuffix;
        DeleteTemporaries(strDirectory, step);
        if (Exists(strBackup) && !DeleteFileA(strBackup))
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
        if (!PutBack(strDirectory, plan.GetStep(i)))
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
    if (!MakePlan(strDirectory, files, plan))
        return false;
    for (int i = 0; i < plan.GetStepCount(); i++) {
        if (!FlushFile(strDirectory + plan.GetStep(i).strStaged))
            return false;
    }
    CString strJournal = strDirectory + kJournalName;
    if (!WriteJournal(strJournal, plan))
        return false;
    if (RunForward(strDirectory, plan)) {
        Commit(strDirectory, plan, strJournal);
        return true;
    }
    Undo(strDirectory, plan, strJournal);
    return false;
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
    if (!plan.m_bUndoing && RunForward(strDirectory, plan))
        Commit(strDirectory, plan, strJournal);
    else
        Undo(strDirectory, plan, strJournal);
}
