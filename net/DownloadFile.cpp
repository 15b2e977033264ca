#include "net/DownloadFile.h"

#include "net/ChunkedBody.h"
#include "net/HttpSocket.h"
#include "net/Redirect.h"
#include "net/ReplyStatus.h"
#include "platform/toolkit/runlog.h"
#include "platform/toolkit/textrules.h"


namespace {

const DWORD kBlockSize = 10240;

// The count is shared by the files in flight, so it is read whole at the
// moment of sending.
void ShowProgress(DWORD dwReceived, LONG* pnDownloaded, const CTransferProgress* pProgress)
{
    LONG nElapsed = static_cast<LONG>(GetTickCount() - pProgress->m_dwStartTick);
    if (nElapsed > 5000 || (nElapsed > 2000 && dwReceived > kBlockSize))
        SendMessageA(pProgress->m_hProgress, PBM_SETPOS,
                     static_cast<WPARAM>(InterlockedExchangeAdd(pnDownloaded, 0) / 1024), 0);
}

// Writes one block of body bytes and counts it, then lets the progress rule
// look at the new count.
void StoreBlock(CFile& file, const char* pBlock, DWORD dwCount, DWORD& dwReceived, LONG* pnDownloaded,
                const CTransferProgress* pProgress)
{
    file.Write(pBlock, static_cast<UINT>(dwCount));
    InterlockedExchangeAdd(pnDownloaded, static_cast<LONG>(dwCount));
    dwReceived += dwCount;
    ShowProgress(dwReceived, pnDownloaded, pProgress);
}

// Receives a body of known length into the open file, counting its bytes
// in dwReceived; the caller closes both.
int ReceiveBody(CHttpSocket& http, CFile& file, DWORD dwContentLength, DWORD& dwReceived, LONG* pnDownloaded,
                const CTransferProgress* pProgress)
{
    char block[kBlockSize];
    while (dwReceived < dwContentLength) {
        if (pProgress->Stopped())
            return -1;
        // Never more than the stated length: bytes after the body are not
        // part of the file.
        DWORD dwWanted = dwContentLength - dwReceived;
        if (dwWanted > kBlockSize)
            dwWanted = kBlockSize;
        int nCount = http.Receive(block, static_cast<int>(dwWanted), 0);
        // 0: the server closed before the whole body arrived; SOCKET_ERROR
        // includes the receive time-out.
        if (nCount <= 0)
            return -1;
        StoreBlock(file, block, static_cast<DWORD>(nCount), dwReceived, pnDownloaded, pProgress);
    }
    return 0;
}

// Receives a chunked body into the open file: only the decoded bytes are
// written and counted. A body that ends before its last chunk is a failure,
// as its cut cannot be told from its end otherwise. With a length to hold
// to (nExpectedSize 0 or more), a body that would grow past it fails before
// the extra bytes are written, and one that ends short of it fails too. So
// does one that would grow past dwSizeBound.
int ReceiveChunkedBody(CHttpSocket& http, CFile& file, DWORD& dwReceived, LONG* pnDownloaded,
                       const CTransferProgress* pProgress, LONG nExpectedSize, DWORD dwSizeBound)
{
    char block[kBlockSize];
    CChunkedDecoder decoder;
    for (;;) {
        if (pProgress->Stopped())
            return -1;
        int nCount = http.Receive(block, static_cast<int>(kBlockSize), 0);
        if (nCount <= 0)
            return -1;
        DWORD dwData = static_cast<DWORD>(nCount);
        ChunkedState state = decoder.Decode(block, dwData);
        if ((nExpectedSize >= 0 && dwData > static_cast<DWORD>(nExpectedSize) - dwReceived) ||
            dwData > dwSizeBound - dwReceived)
            return -1;
        if (dwData > 0)
            StoreBlock(file, block, dwData, dwReceived, pnDownloaded, pProgress);
        if (state == kChunkedError)
            return -1;
        if (state == kChunkedDone)
            return nExpectedSize >= 0 && dwReceived != static_cast<DWORD>(nExpectedSize) ? -1 : 0;
    }
}

// Reads the body of the final reply into the local file.
class CBodyReader : public CFinalReply {
public:
    CBodyReader(LONG* pnDownloaded, const CString& strLocalPath, const CTransferProgress* pProgress,
                LONG nExpectedSize, DWORD dwSizeBound)
        : m_pnDownloaded(pnDownloaded), m_strLocalPath(strLocalPath), m_pProgress(pProgress),
          m_nExpectedSize(nExpectedSize), m_dwSizeBound(dwSizeBound)
    {
    }
    int Use(CHttpSocket& http, const CString& strUrl) override;

private:
    int Receive(CHttpSocket& http);

    DWORD m_dwReceived = 0;
    CString m_strWhy;  // ": " and the reason a local write failed, or empty
    LONG* m_pnDownloaded;
    CString m_strLocalPath;
    const CTransferProgress* m_pProgress;
    LONG m_nExpectedSize;
    DWORD m_dwSizeBound;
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
    // The body is read as long as it is announced: a length other than the
    // signed one is refused before its first byte.
    if (coding == kCodingNone && m_nExpectedSize >= 0 && dwContentLength != static_cast<DWORD>(m_nExpectedSize))
        return -1;

    CFile file;
    if (!file.Open(m_strLocalPath, CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone)) {
        m_strWhy = ": cannot create " + m_strLocalPath + ": " + RunLogError(GetLastError());
        return -1;
    }
    int nResult = -1;
    try {
        if (coding == kCodingChunked)
            nResult = ReceiveChunkedBody(http, file, m_dwReceived, m_pnDownloaded, m_pProgress, m_nExpectedSize,
                                         m_dwSizeBound);
        else
            nResult = dwContentLength == 0 ? 0
                                           : ReceiveBody(http, file, dwContentLength, m_dwReceived, m_pnDownloaded,
                                                         m_pProgress);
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
    if (nResult != 0 && m_pProgress->Stopped())
        m_strWhy = ": stopped, another file failed";
    http.Close();
    return nResult;
}

}  // namespace

int DownloadFile(CString strUrl, LONG* pnDownloaded, CString strLocalPath, const CTransferProgress* pProgress,
                 LONG nExpectedSize, DWORD dwSizeBound)
{
    CBodyReader reader(pnDownloaded, strLocalPath, pProgress, nExpectedSize, dwSizeBound);
    return FollowRedirections(strUrl, true, reader, -1);
}
