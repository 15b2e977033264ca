// The resume record beside a staging file: what a failed or interrupted run
// knows about the part of the file it staged, so that the next run asks only
// for the rest. It is one of the updater's own files (the staging path and
// kResumeRecordSuffix), written whole or not at all, and removed as soon as
// its file is whole or starts again.
#pragma once

#include "net/Resume.h"
#include "platform/toolkit/toolkit.h"

// The file's length; false when it cannot be opened, or holds 4 GiB less a
// byte or more.
bool FileLength(const CString& strPath, DWORD& dwLength);

class CStagingRecord : public CResumeRecord {
public:
    explicit CStagingRecord(const CString& strStagingPath);

    // A record that cannot be read whole, or whose good bytes the staging
    // file no longer holds, reads as none: the file then starts over.
    bool Load(CResumePoint& point) override;
    // Best effort: a record that cannot be written only costs the next run
    // the whole file.
    void Keep(const CResumePoint& point) override;
    void Forget() override;

private:
    CString m_strStagingPath;
    CString m_strRecordPath;
};
