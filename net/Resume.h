// Resuming a cut download: what a transfer keeps about the part of a file it
// has staged, where it keeps that between runs, and the rules that decide
// whether a reply continues that part.
#pragma once

#include "net/HttpSocket.h"
#include "platform/toolkit/toolkit.h"

// The part of one file already in its local file: the URL first asked for,
// the first reply's validator (a strong ETag, else its Last-Modified), the
// whole file's length and how many bytes from its start are known good.
// Texts are fixed buffers: the point is copied between the transfer and its
// record, and every copy stays a plain one.
const int kResumeUrlSize = 1024;
const int kResumeValidatorSize = 201;

struct CResumePoint {
    CResumePoint() { m_szUrl[0] = m_szValidator[0] = '\0'; }

    char m_szUrl[kResumeUrlSize];
    char m_szValidator[kResumeValidatorSize];  // empty: the file cannot be resumed
    DWORD m_dwTotal = 0;
    BOOL m_bTotalKnown = FALSE;  // a chunked first reply may not announce it
    DWORD m_dwGood = 0;
};

// Where a download keeps its resume point between runs. The base keeps
// nothing, so a download without a place of its own still resumes within
// its call. Each call is on the downloading thread; one object serves one
// file.
class CResumeRecord {
public:
    // True when a former run left a record for this file; point is set
    // from it only when it is whole and its good bytes are still in the local
    // file. A record that is there is removed once the file starts again.
    virtual bool Load(CResumePoint& point);
    // Keeps the point, replacing any former one. The local file's bytes up
    // to m_dwGood are on the disk before this is called.
    virtual void Keep(const CResumePoint& point);
    // Removes the kept point, if any.
    virtual void Forget();

    // Set by the download once a reply continued a part staged earlier, so
    // that its user knows the file was not fetched in one piece.
    bool m_bResumed = false;

protected:
    ~CResumeRecord() = default;
};

// The validator that makes a cut body resumable: the reply's ETag unless it
// is weak ("W/"), else its Last-Modified. False, and szValidator empty, when
// there is none, or when it is too long or holds control bytes.
bool FindResumeValidator(CHttpSocket& http, char szValidator[kResumeValidatorSize]);

// Copies the text into the buffer of nSize bytes; false, and the buffer
// empty, when it does not fit.
bool CopyResumeText(char* pszBuffer, int nSize, LPCSTR pszText);

// Writes the request fields that ask for the rest of the file from
// point.m_dwGood on, provided it is still the file that point.m_strValidator
// names, into the buffer of kResumeFieldsSize bytes.
const int kResumeFieldsSize = 256;
void FormatResumeFields(const CResumePoint& point, char szFields[kResumeFieldsSize]);

// True when a 206 reply continues exactly the point: its Content-Range is
// "bytes N-L/T" with N the good bytes, L = T - 1 and T the point's total
// (any T above N when the total is not known yet, which it then becomes).
bool ContinuesResumePoint(CHttpSocket& http, CResumePoint& point);

// How many resumes a file may take in a row without an attempt that brings
// kResumeProgressBytes, and how long the nth of them (0-based) waits first.
const int kMaxResumes = 5;
const DWORD kResumeProgressBytes = 1024UL * 1024;
DWORD ResumeWaitMs(int nResume);
