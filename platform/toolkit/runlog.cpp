#include "platform/toolkit/runlog.h"

#include "platform/toolkit/errors.h"
#include "platform/toolkit/textrules.h"

#include <memory>

namespace {

// Room kept free for the run that starts, so that it is not cut off at once.
const DWORD kRunRoom = 64 * 1024;
// The time at the start of every line, "2026-01-31 23:59:59 ", is this long.
const int kStampLength = 20;
const char kStartWord[] = "start ";
const size_t kQuotedMost = 200;

CString g_strPath;
LONG volatile g_nBusy = 0;

// One writer at a time, so that lines of two threads never mix.
class CLogLock {
public:
    CLogLock()
    {
        while (InterlockedCompareExchange(&g_nBusy, 1, 0) != 0)
            Sleep(1);
    }
    ~CLogLock() { InterlockedExchange(&g_nBusy, 0); }
};

void AppendDigits(CString& strText, unsigned nValue, int nDigits)
{
    char szDigits[12];
    int nLength = FormatDecimal(nValue, szDigits);
    for (int i = nLength; i < nDigits; i++)
        strText += '0';
    strText += szDigits;
}

CString FormatTime(const SYSTEMTIME& time)
{
    CString strStamp;
    AppendDigits(strStamp, time.wYear, 4);
    strStamp += '-';
    AppendDigits(strStamp, time.wMonth, 2);
    strStamp += '-';
    AppendDigits(strStamp, time.wDay, 2);
    strStamp += ' ';
    AppendDigits(strStamp, time.wHour, 2);
    strStamp += ':';
    AppendDigits(strStamp, time.wMinute, 2);
    strStamp += ':';
    AppendDigits(strStamp, time.wSecond, 2);
    return strStamp;
}

CString TimeStamp()
{
    SYSTEMTIME time;
    GetSystemTime(&time);
    return FormatTime(time) + " ";
}

// The line in UTF-8, or the empty text when the system cannot convert it or
// when it could never fit in the record: each of its wide characters takes
// at least one byte of UTF-8. With that bound the compiler knows the wide
// array's size cannot overflow, and leaves out a check that would throw.
CString ToUtf8(const CString& strLine)
{
    int nWide = MultiByteToWideChar(CP_ACP, 0, strLine, strLine.GetLength(), NULL, 0);
    if (nWide <= 0 || static_cast<DWORD>(nWide) > kRunLogBound)
        return CString();
    std::unique_ptr<WCHAR[]> wide(new WCHAR[nWide]);
    if (MultiByteToWideChar(CP_ACP, 0, strLine, strLine.GetLength(), wide.get(), nWide) != nWide)
        return CString();
    int nBytes = WideCharToMultiByte(CP_UTF8, 0, wide.get(), nWide, NULL, 0, NULL, NULL);
    if (nBytes <= 0)
        return CString();
    CString strUtf8;
    LPSTR pszBytes = strUtf8.GetBufferSetLength(nBytes);
    if (WideCharToMultiByte(CP_UTF8, 0, wide.get(), nWide, pszBytes, nBytes, NULL, NULL) != nBytes)
        return CString();
    return strUtf8;
}

// True when the bytes at pLine begin a run's start line.
bool IsStartLine(const char* pLine, DWORD dwLeft)
{
    DWORD dwWord = sizeof kStartWord - 1;
    if (dwLeft < kStampLength + dwWord)
        return false;
    for (DWORD i = 0; i < dwWord; i++) {
        if (pLine[kStampLength + i] != kStartWord[i])
            return false;
    }
    return true;
}

// Keeps the newest whole runs that leave room for one more under the bound.
void DropOldestRuns(HANDLE hFile)
{
    DWORD dwSize = GetFileSize(hFile, NULL);
    DWORD dwKeep = kRunLogBound - kRunRoom;
    if (dwSize == INVALID_FILE_SIZE || dwSize <= dwKeep)
        return;
    // One byte before the part that may stay tells whether a line starts there.
    DWORD dwRead = dwKeep + 1;
    std::unique_ptr<char[]> tail(new char[dwRead]);
    DWORD dwGot = 0;
    if (SetFilePointer(hFile, static_cast<LONG>(dwSize - dwRead), NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(hFile, tail.get(), dwRead, &dwGot, NULL) || dwGot != dwRead)
        return;
    DWORD dwFirst = 1;
    while (dwFirst < dwRead && !(tail[dwFirst - 1] == '\n' && IsStartLine(&tail[dwFirst], dwRead - dwFirst)))
        dwFirst++;
    DWORD dwWritten = 0;
    SetFilePointer(hFile, 0, NULL, FILE_BEGIN);
    if (dwFirst < dwRead)
        WriteFile(hFile, &tail[dwFirst], dwRead - dwFirst, &dwWritten, NULL);
    SetEndOfFile(hFile);
}

void WriteLine(const CString& strEvent, bool bStart)
{
    if (g_strPath.IsEmpty())
        return;
    CString strLine = TimeStamp();
    strLine += strEvent;
    // No byte of the event may end its line early or move the terminal.
    LPSTR pszLine = strLine.GetBuffer();
    for (int i = 0; i < strLine.GetLength(); i++) {
        unsigned char ch = static_cast<unsigned char>(pszLine[i]);
        if (ch < 0x20 || ch == 0x7F)
            pszLine[i] = '?';
    }
    strLine.ReleaseBuffer(strLine.GetLength());
    OutputDebugStringA(strLine + "\n");
    strLine += "\r\n";
    CString strUtf8 = ToUtf8(strLine);
    if (strUtf8.IsEmpty())
        return;
    HANDLE hFile = CreateFileA(g_strPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return;
    if (bStart)
        DropOldestRuns(hFile);
    DWORD dwSize = GetFileSize(hFile, NULL);
    DWORD dwLength = static_cast<DWORD>(strUtf8.GetLength());
    if (dwSize != INVALID_FILE_SIZE && dwSize + dwLength <= kRunLogBound &&
        SetFilePointer(hFile, 0, NULL, FILE_END) != INVALID_SET_FILE_POINTER) {
        DWORD dwWritten = 0;
        WriteFile(hFile, static_cast<LPCSTR>(strUtf8), dwLength, &dwWritten, NULL);
    }
    CloseHandle(hFile);
}

void WriteLineSafely(const CString& strEvent, bool bStart)
{
    // The record is never a reason for a run to fail.
    try {
        CLogLock lock;
        WriteLine(strEvent, bStart);
    } catch (CException* pException) {
        pException->Delete();
    } catch (...) {
    }
}

}  // namespace

void RunLogStart(const CString& strPath, const CString& strWhat)
{
    try {
        CLogLock lock;
        g_strPath = strPath;
    } catch (...) {
        return;
    }
    WriteLineSafely(CString(kStartWord) + strWhat, true);
}

void RunLog(const CString& strEvent)
{
    WriteLineSafely(strEvent, false);
}

CString RunLogQuoted(const char* pText, size_t nLength)
{
    CString strQuoted("\"");
    size_t nShown = nLength < kQuotedMost ? nLength : kQuotedMost;
    for (size_t i = 0; i < nShown; i++) {
        unsigned char ch = static_cast<unsigned char>(pText[i]);
        if (ch < 0x20 || ch == 0x7F || ch == '"' || ch == '\\') {
            strQuoted += "\\x";
            strQuoted += LowerHexDigit(ch >> 4);
            strQuoted += LowerHexDigit(ch);
        } else {
            strQuoted += static_cast<char>(ch);
        }
    }
    strQuoted += '"';
    if (nShown < nLength)
        strQuoted += "...";
    return strQuoted;
}

CString RunLogUrl(const CString& strUrl)
{
    int nHost = strUrl.Find("://");
    if (nHost < 0)
        return strUrl;
    nHost += 3;
    int nEnd = nHost;
    int nAt = -1;
    while (nEnd < strUrl.GetLength() && strUrl[nEnd] != '/' && strUrl[nEnd] != '?' && strUrl[nEnd] != '#') {
        if (strUrl[nEnd] == '@')
            nAt = nEnd;
        nEnd++;
    }
    if (nAt < 0)
        return strUrl;
    return strUrl.Left(nHost) + strUrl.Mid(nAt + 1);
}

CString RunLogNumber(DWORD dwValue)
{
    char szDigits[12];
    FormatDecimal(dwValue, szDigits);
    return CString(szDigits);
}

CString RunLogTime(long long llSeconds)
{
    // The civil date of a day count (days from 1970-01-01), in 400-year eras
    // of 146097 days that begin on 1 March, so that leap days come last.
    long long llDays = llSeconds >= 0 ? llSeconds / 86400 : (llSeconds - 86399) / 86400;
    long long llSecondOfDay = llSeconds - llDays * 86400;
    long long llShifted = llDays + 719468;
    long long llEra = (llShifted >= 0 ? llShifted : llShifted - 146096) / 146097;
    long long llDayOfEra = llShifted - llEra * 146097;
    long long llYearOfEra = (llDayOfEra - llDayOfEra / 1460 + llDayOfEra / 36524 - llDayOfEra / 146096) / 365;
    long long llDayOfYear = llDayOfEra - (365 * llYearOfEra + llYearOfEra / 4 - llYearOfEra / 100);
    long long llMonthIndex = (5 * llDayOfYear + 2) / 153;
    SYSTEMTIME time = {};
    time.wDay = static_cast<WORD>(llDayOfYear - (153 * llMonthIndex + 2) / 5 + 1);
    time.wMonth = static_cast<WORD>(llMonthIndex < 10 ? llMonthIndex + 3 : llMonthIndex - 9);
    time.wYear = static_cast<WORD>(llYearOfEra + llEra * 400 + (time.wMonth <= 2 ? 1 : 0));
    time.wHour = static_cast<WORD>(llSecondOfDay / 3600);
    time.wMinute = static_cast<WORD>(llSecondOfDay / 60 % 60);
    time.wSecond = static_cast<WORD>(llSecondOfDay % 60);
    return FormatTime(time) + " UTC";
}

CString RunLogError(DWORD dwError)
{
    const char* pszWords = "system error";
    if (dwError == ERROR_DISK_FULL)
        pszWords = "the disk is full";
    else if (dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION)
        pszWords = "held by another program";
    else if (dwError == ERROR_ACCESS_DENIED)
        pszWords = "access denied: held by a running program, or read-only";
    else if (dwError == ERROR_ALREADY_EXISTS || dwError == ERROR_FILE_EXISTS)
        pszWords = "a file of that name is in the way";
    else if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND)
        pszWords = "not found";
    // WinInet's own codes.
    else if (dwError == 12002)
        pszWords = "no answer in time";
    else if (dwError == 12007)
        pszWords = "the server's name is not found";
    else if (dwError == 12029)
        pszWords = "cannot connect to the server";
    else if (dwError == 12030)
        pszWords = "the connection was cut";
    else if (dwError == 12037 || dwError == 12038 || dwError == 12044 || dwError == 12045 || dwError == 12057 ||
             dwError == 12169 || dwError == 12175)
        pszWords = "the server's certificate is refused";
    return CString(pszWords) + " (error " + RunLogNumber(dwError) + ")";
}
