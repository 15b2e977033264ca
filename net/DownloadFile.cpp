#include "net/DownloadFile.h"

#include "net/ChunkedBody.h"
#include "net/ConnectionPool.h"
#include "net/HttpSocket.h"
#include "net/Redirect.h"
#include "net/ReplyStatus.h"
#include "platform/toolkit/runlog.h"
#include "platform/toolkit/textrules.h"

#include <cstring>

namespace {

// The body arrives in blocks this large: fewer, larger receives and writes
// keep a fast link busy.
const DWORD kBlockSize = 65536;
// The bytes a download must have received before the bar moves in the
// pass's third to fifth second.
const DWORD kProgressBytes = 10240;
// A body cut short (a reset, the receive time-out, a close): the one failure
// a resume can mend.
const int kBodyCut = -2;

// The count is shared by the files in flight, so it is read whole at the
// moment of sending.
void ShowProgress(DWORD dwReceived, LONG* pnDownloaded, const CTransferProgress* pProgress)
{
    LONG nElapsed = static_cast<LONG>(GetTickCount() - pProgress->m_dwStartTick);
    if (nElapsed > 5000 || (nElapsed > 2000 && dwReceived > kProgressBytes))
        SendMessageA(pProgress->m_hProgress, PBM_SETPOS,
                     static_cast<WPARAM>(InterlockedExchangeAdd(pnDownloaded, 0) / 1024), 0);
}

// One file across the attempts of its download: the point it resumes from,
// how many of its bytes the run's counter holds, and where the point is kept
// between runs.
struct CFileTransfer {
    explicit CFileTransfer(CResumeRecord& record) : m_record(record) {}

    // Keeps the point when it has grown since it was last kept.
    void KeepPoint()
    {
        if (m_point.m_szValidator[0] == '\0' || m_point.m_dwGood == 0 || (m_bKept && m_dwKeptGood == m_point.m_dwGood))
            return;
        m_record.Keep(m_point);
        m_bKept = true;
        m_dwKeptGood = m_point.m_dwGood;
    }

    // Removes a kept point before the bytes it vouches for are overwritten.
    void ForgetPoint()
    {
        if (m_bKept)
            m_record.Forget();
        m_bKept = false;
        m_dwKeptGood = 0;
    }

    CResumePoint m_point;
    DWORD m_dwCounted = 0;
    CResumeRecord& m_record;
    bool m_bKept = false;  // m_record may hold a point
    DWORD m_dwKeptGood = 0;
};

// Writes the body bytes of one reply into the open local file at the
// file's good end, counts them into the run's counter and lets the progress
// rule look at the new count. Every kResumeProgressBytes the file is flushed
// and its point kept, so that a kill or a power cut costs at most that much.
class CBodySink {
public:
    CBodySink(CFile& file, CFileTransfer& transfer, LONG* pnDownloaded, const CTransferProgress* pProgress)
        : m_file(file), m_transfer(transfer), m_pnDownloaded(pnDownloaded), m_pProgress(pProgress)
    {
    }

    void Store(const char* pBlock, DWORD dwCount)
    {
        m_file.Write(pBlock, static_cast<UINT>(dwCount));
        InterlockedExchangeAdd(m_pnDownloaded, static_cast<LONG>(dwCount));
        m_transfer.m_dwCounted += dwCount;
        m_transfer.m_point.m_dwGood += dwCount;
        m_dwReceived += dwCount;
        ShowProgress(m_dwReceived, m_pnDownloaded, m_pProgress);
        if (m_transfer.m_point.m_dwGood - m_transfer.m_dwKeptGood >= kResumeProgressBytes)
            Checkpoint();
    }

    // Puts the bytes written so far on the disk and keeps the point that
    // vouches for them.
    void Checkpoint()
    {
        if (m_transfer.m_point.m_szValidator[0] == '\0')
            return;
        FlushFileBuffers(m_file.m_hFile);
        m_transfer.KeepPoint();
    }

    // True once another file of the pass failed: this one ends too.
    bool Stopped() const { return m_pProgress->Stopped(); }

    DWORD m_dwReceived = 0;  // body bytes of this reply

private:
    CFile& m_file;
    CFileTransfer& m_transfer;
    LONG* m_pnDownloaded;
    const CTransferProgress* m_pProgress;
};

// Receives a body of known length into the sink. A cut gives kBodyCut.
int ReceiveBody(CHttpSocket& http, CBodySink& sink, DWORD dwContentLength)
{
    char block[kBlockSize];
    while (sink.m_dwReceived < dwContentLength) {
        if (sink.Stopped())
            return -1;
        // Never more than the stated length: bytes after the body are not
        // part of the file.
        DWORD dwWanted = dwContentLength - sink.m_dwReceived;
        if (dwWanted > kBlockSize)
            dwWanted = kBlockSize;
        int nCount = http.Receive(block, static_cast<int>(dwWanted), 0);
        // 0: the server closed before the whole body arrived; SOCKET_ERROR
        // includes the receive time-out.
        if (nCount <= 0)
            return kBodyCut;
        sink.Store(block, static_cast<DWORD>(nCount));
    }
    return 0;
}

// Receives a chunked body into the sink: only the decoded bytes are written
// and counted. A body that ends before its last chunk is a cut (kBodyCut),
// as its cut cannot be told from its end otherwise. The file's length counts
// from its start, dwOffset bytes before the body's first. With a length to
// hold to (nExpectedSize 0 or more), a body that would grow the file past it
// fails before the extra bytes are written, and one that ends short of it
// fails too. So does one that would grow past dwSizeBound.
int ReceiveChunkedBody(CHttpSocket& http, CBodySink& sink, DWORD dwOffset, LONG nExpectedSize, DWORD dwSizeBound)
{
    char block[kBlockSize];
    CChunkedDecoder decoder;
    for (;;) {
        if (sink.Stopped())
            return -1;
        int nCount = http.Receive(block, static_cast<int>(kBlockSize), 0);
        if (nCount <= 0)
            return kBodyCut;
        DWORD dwData = static_cast<DWORD>(nCount);
        ChunkedState state = decoder.Decode(block, dwData);
        DWORD dwLength = dwOffset + sink.m_dwReceived;
        if ((nExpectedSize >= 0 && dwData > static_cast<DWORD>(nExpectedSize) - dwLength) ||
            dwData > dwSizeBound - dwLength)
            return -1;
        if (dwData > 0)
            sink.Store(block, dwData);
        if (state == kChunkedError)
            return -1;
        if (state == kChunkedDone)
            return nExpectedSize >= 0 && dwOffset + sink.m_dwReceived != static_cast<DWORD>(nExpectedSize) ? -1 : 0;
    }
}

// Reads the body of the final reply into the local file: the whole file, or
// with a resume point the rest of it.
class CBodyReader : public CFinalReply {
public:
    CBodyReader(CFileTransfer& transfer, LONG* pnDownloaded, const CString& strLocalPath,
                const CTransferProgress* pProgress, LONG nExpectedSize, DWORD dwSizeBound)
        : m_transfer(transfer), m_pnDownloaded(pnDownloaded), m_strLocalPath(strLocalPath), m_pProgress(pProgress),
          m_nExpectedSize(nExpectedSize), m_dwSizeBound(dwSizeBound), m_bRanged(transfer.m_point.m_dwGood > 0)
    {
    }
    int Use(CHttpSocket& http, const CString& strUrl) override;

    DWORD m_dwReceived = 0;

private:
    int Receive(CHttpSocket& http);
    int TakeReply(CHttpSocket& http, TransferCoding coding, DWORD dwContentLength);
    bool OpenAt(CFile& file, DWORD dwOffset);

    CString m_strWhy;  // ": " and the reason a local write failed, or empty
    CFileTransfer& m_transfer;
    LONG* m_pnDownloaded;
    CString m_strLocalPath;
    const CTransferProgress* m_pProgress;
    LONG m_nExpectedSize;
    DWORD m_dwSizeBound;
    bool m_bRanged;  // the request asked for the rest from the good bytes on
};

int CBodyReader::Use(CHttpSocket& http, const CString& strUrl)
{
    int nResult = Receive(http);
    CString strEvent = "file " + RunLogUrl(strUrl) + " " + DescribeStatus(http);
    if (nResult == 0)
        RunLog(strEvent + ", " + RunLogNumber(m_dwReceived) + " bytes");
    else
        RunLog(strEvent + ", failed" + m_strWhy + " after " + RunLogNumber(m_dwReceived) + " bytes");
    return nResult;
}

int CBodyReader::Receive(CHttpSocket& http)
{
    if (!StatusIsSuccess(http))
        return -1;

    // A chunked body says itself where it ends, and any length beside it
    // does not count. Without either, the end of the body could not be told
    // from a cut connection.
    TransferCoding coding = ReplyTransferCoding(http.m_szReplyHeader, http.m_nHeaderLength);
    if (coding == kCodingUnsupported)
        return -1;
    char szContentLength[32] = "";
    int nLengthFound = http.FindHeaderValue("Content-Length", szContentLength, sizeof szContentLength);
    DWORD dwContentLength = static_cast<DWORD>(ParseDecimal(szContentLength));
    // A cut length is another number.
    if (coding == kCodingNone && (nLengthFound == -1 || nLengthFound >= static_cast<int>(sizeof szContentLength)))
        return -1;
    int nResult = TakeReply(http, coding, dwContentLength);
    http.Close();
    return nResult;
}

// Decides where the reply's body goes in the file, then receives it there.
int CBodyReader::TakeReply(CHttpSocket& http, TransferCoding coding, DWORD dwContentLength)
{
    CResumePoint& point = m_transfer.m_point;
    DWORD dwOffset = 0;
    if (m_bRanged && StatusIsPartial(http)) {
        // Only the rest that was asked for, of the file that was begun, joins
        // the good bytes.
        if (!ContinuesResumePoint(http, point) ||
            (coding == kCodingNone && dwContentLength != point.m_dwTotal - point.m_dwGood))
            return -1;
        dwOffset = point.m_dwGood;
    } else {
        // A whole reply, also the one of a server that ignores the range or
        // whose file changed: the file starts again from its first byte.
        point.m_dwGood = 0;
        FindResumeValidator(http, point.m_szValidator);
        point.m_bTotalKnown = coding == kCodingNone || m_nExpectedSize >= 0;
        point.m_dwTotal = coding == kCodingNone ? dwContentLength : static_cast<DWORD>(m_nExpectedSize);
    }
    // The body is read as long as it is announced: a length other than the
    // signed one is refused before its first byte.
    if (m_nExpectedSize >= 0 && point.m_bTotalKnown && point.m_dwTotal != static_cast<DWORD>(m_nExpectedSize))
        return -1;

    CFile file;
    if (!OpenAt(file, dwOffset)) {
        m_strWhy = ": cannot create " + m_strLocalPath + ": " + RunLogError(GetLastError());
        return -1;
    }
    if (dwOffset > 0)
        m_transfer.m_record.m_bResumed = true;
    // The run's counter holds each byte of the file once: the good bytes
    // kept from before and nothing of a part that is started again.
    InterlockedExchangeAdd(m_pnDownloaded, static_cast<LONG>(dwOffset - m_transfer.m_dwCounted));
    m_transfer.m_dwCounted = dwOffset;
    CBodySink sink(file, m_transfer, m_pnDownloaded, m_pProgress);
    int nResult = -1;
    try {
        if (coding == kCodingChunked)
            nResult = ReceiveChunkedBody(http, sink, dwOffset, m_nExpectedSize, m_dwSizeBound);
        else
            nResult = dwContentLength == 0 ? 0 : ReceiveBody(http, sink, dwContentLength);
        if (nResult == kBodyCut)
            sink.Checkpoint();
        file.Close();
    } catch (CFileException* pError) {
        // A short write is a full disk, for which the system gives no code.
        DWORD dwError = pError->m_cause == CFileException::diskFull ? static_cast<DWORD>(ERROR_DISK_FULL)
                                                                     : static_cast<DWORD>(pError->m_lOsError);
        m_strWhy = ": cannot write " + m_strLocalPath + ": " + RunLogError(dwError);
        pError->Delete();
        file.Abort();
        nResult = -1;
    } catch (CException* pError) {
        pError->Delete();
        file.Abort();
        nResult = -1;
    }
    m_dwReceived = sink.m_dwReceived;
    if (nResult != 0 && m_pProgress->Stopped())
        m_strWhy = ": stopped, another file failed";
    // Only a body read to its end leaves the connection at a reply's start.
    if (nResult == 0)
        KeepConnection(http);
    else
        http.Close();
    return nResult;
}

// Opens the local file for the body: created anew for a whole file, or cut
// back to the good bytes, which the body then continues.
bool CBodyReader::OpenAt(CFile& file, DWORD dwOffset)
{
    if (dwOffset == 0) {
        m_transfer.ForgetPoint();
        return file.Open(m_strLocalPath, CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone) != FALSE;
    }
    if (!file.Open(m_strLocalPath,
                   CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::shareDenyNone))
        return false;
    // The file closes with its object when this fails.
    return SetFilePointer(file.m_hFile, static_cast<LONG>(dwOffset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           SetEndOfFile(file.m_hFile);
}

// A download without a place for its point keeps it only in memory.
class CWithoutRecord : public CResumeRecord {};

// Takes the point a former run kept for this URL; any other point is
// removed once the file starts again.
void LoadPoint(CFileTransfer& transfer, const CString& strUrl)
{
    CResumePoint kept;
    if (transfer.m_record.Load(kept)) {
        transfer.m_bKept = true;
        if (strcmp(kept.m_szUrl, strUrl) == 0 && kept.m_szValidator[0] != '\0' && kept.m_dwGood > 0) {
            transfer.m_point = kept;
            transfer.m_dwKeptGood = kept.m_dwGood;
        }
    }
    CopyResumeText(transfer.m_point.m_szUrl, kResumeUrlSize, strUrl);
}

}  // namespace

int DownloadFile(CString strUrl, LONG* pnDownloaded, CString strLocalPath, const CTransferProgress* pProgress,
                 LONG nExpectedSize, DWORD dwSizeBound, CResumeRecord* pRecord)
{
    CWithoutRecord noRecord;
    CFileTransfer transfer(pRecord != nullptr ? *pRecord : noRecord);
    LoadPoint(transfer, strUrl);
    // Resumes in a row since the last attempt that brought a good share.
    int nResumes = 0;
    for (;;) {
        char szFields[kResumeFieldsSize];
        bool bRanged = transfer.m_point.m_dwGood > 0;
        if (bRanged)
            FormatResumeFields(transfer.m_point, szFields);
        CBodyReader reader(transfer, pnDownloaded, strLocalPath, pProgress, nExpectedSize, dwSizeBound);
        int nResult = FollowRedirections(strUrl, true, reader, -1, bRanged ? szFields : nullptr);
        if (nResult == 0) {
            transfer.ForgetPoint();
            return 0;
        }
        // Only a cut after body bytes of a file that can be resumed is
        // resumed; every other failure stays the failure it was.
        if (nResult != kBodyCut || reader.m_dwReceived == 0 || transfer.m_point.m_szValidator[0] == '\0')
            break;
        if (reader.m_dwReceived >= kResumeProgressBytes)
            nResumes = 0;
        if (nResumes >= kMaxResumes || pProgress->Stopped())
            break;
        // The failed attempt's log line says where the file stands; the next
        // one's status line says how the server took the resume.
        Sleep(ResumeWaitMs(nResumes++));
    }
    // A point kept before still vouches for its bytes: the next run resumes
    // from it.
    return -1;
}
