// The number of the signed release installed last, kept in a file of the
// updater's own beside it (kReleaseRecordName), so that an older release is
// never installed over a newer one. The file holds the number in decimal and
// CR LF.
#pragma once

#include "platform/toolkit/toolkit.h"

struct ReleaseRecord {
    enum State {
        kNone,     // no file: nothing signed was installed yet
        kNumber,   // dwNumber holds the recorded number
        kDamaged,  // a file that cannot be read or holds no number
    };
    State state = kNone;
    DWORD dwNumber = 0;
};

// The record in the directory (ending in a backslash).
ReleaseRecord ReadReleaseRecord(const CString& strDirectory);

// Replaces the record with dwNumber: written to a staging file, flushed to
// the disk and moved over the old one in one step, so that a reader sees the
// old number or the new one, never a part. False when that fails; the old
// record then stays.
bool WriteReleaseRecord(const CString& strDirectory, DWORD dwNumber);
