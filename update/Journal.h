// The installation's journal: what one installation replaces, written and
// flushed before the first file is replaced and removed after the last, so
// that an installation cut short can be finished when the updater next
// starts. Its own small format ends in the body's length and checksum, so a
// journal torn by a power cut reads as absent, never as half of itself.
#pragma once

#include "platform/toolkit/toolkit.h"

// One file of the installation; paths are relative to the installation
// directory, so the journal still holds if the folder is moved.
struct InstallStep {
    CString strStaged;  // the staging file, listed name + ".upt"
    CString strTarget;  // the final place
    bool bHadOld;  // the target existed when the journal was written
};

class InstallPlan {
public:
    InstallPlan() : m_bUndoing(false), m_bTargetsMayBeMissing(false), m_dwReleaseNumber(0) {}

    void AddStep(const InstallStep& step);
    int GetStepCount() const { return static_cast<int>(m_arrStaged.GetSize()); }
    InstallStep GetStep(int nIndex) const;
    void Clear();

    bool m_bUndoing;  // the installation failed and is being put back
    // Backups are made by moving the old file away (a volume without hard
    // links), so a target may be missing while its backup holds it.
    bool m_bTargetsMayBeMissing;
    DWORD m_dwReleaseNumber;  // the signed release to record at the end; 0: none
    CStringArray m_arrNewDirectories;  // sub-directories it creates, relative

private:
    // The steps in the order of replacement, one position in each.
    CStringArray m_arrStaged;
    CStringArray m_arrTargets;
    CString m_strHadOld;  // "1" or "0" per step
};

// Writes the plan to the path and flushes it to the disk. The journal is
// written beside the path and moved over it, so the path holds either the
// earlier journal or this one, whole. False when any of that fails.
bool WriteJournal(const CString& strPath, const InstallPlan& plan);

// Reads a whole journal. False when there is none, or when it is torn or not
// one of ours; the plan is then empty.
bool ReadJournal(const CString& strPath, InstallPlan& plan);
