// The record of what each run did, kept in a small text file beside the
// updater for the person and the vendor's support. One line per event: the
// time (UTC), a blank, the event's text, converted from the program's code
// page to UTF-8. A run begins with its start line; the file keeps the newest
// whole runs that fit its bound. Writing is best effort: a file that cannot
// be opened or written, a full disk or any exception is swallowed, so the
// record never changes how a run ends. The posix build also shows each line
// on standard error in terminal mode. Worker and user-interface threads may
// both call it.
#pragma once

#include "platform/toolkit/text.h"

#include <stddef.h>

// The most the file holds once a run has started; a run writes nothing more
// once it would grow past it.
const DWORD kRunLogBound = 256 * 1024;

// Starts a run's record in the file at strPath: the oldest runs are dropped
// until the newest whole runs and room for this one fit the bound, then the
// start line ("start " and strWhat) is written. Until it is called, RunLog
// writes nothing.
void RunLogStart(const CString& strPath, const CString& strWhat);

// Appends one line of the run's record.
void RunLog(const CString& strEvent);

// Text that a server sent, fit for a line: in double quotes, at most 200
// bytes of it, with every control byte, quote and backslash written as \xNN.
CString RunLogQuoted(const char* pText, size_t nLength);

// The URL without the user name and password that it may carry before its
// host ("http://user:pass@proxy:8080/" becomes "http://proxy:8080/").
CString RunLogUrl(const CString& strUrl);

// A number in decimal digits.
CString RunLogNumber(DWORD dwValue);

// A system error code in plain words where the person can act on it ("the
// disk is full", "held by another program"), with its number.
CString RunLogError(DWORD dwError);

// A time given in seconds since 1970-01-01 UTC, written as the lines' own
// times are ("2026-01-31 23:59:59 UTC").
CString RunLogTime(long long llSeconds);
