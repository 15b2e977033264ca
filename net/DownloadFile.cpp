#include "net/DownloadFile.h"

#include "net/HttpSocket.h"

#include <cstring>

namespace {

const DWORD kBlockSize = 10240;

bool HeaderIsComplete(const CHttpSocket& http)
{
    return http.m_bHeaderDone && http.m_nHeaderLength >= 4 &&
           memcmp(http.m_szReplyHeader + http.m_nHeaderLength - 4, "\r\n\r\n", 4) == 0;
}

// The three digits after "HTTP/1.x " start with 2. An error page must never
// be saved as a file that is then installed over the reader.
bool StatusIsSuccess(const CHttpSocket& http)
{
    const char* pszStatus = http.m_szReplyHeader + 9;
    return http.m_nHeaderLength >= 12 && pszStatus[0] == '2' && pszStatus[1] >= '0' && pszStatus[1] <= '9' &&
           pszStatus[2] >= '0' && pszStatus[2] <= '9';
}

void ShowProgress(DWORD dwReceived, LONG* pnDownloaded, CUpdateState* pDialog)
{
    LONG nElapsed = static_cast<LONG>(GetTickCount() - pDialog->m_dwStartTick);
    if (nElapsed > 5000 || (nElapsed > 2000 && dwReceived > kBlockSize))
        SendMessageA(pDialog->m_hProgress, PBM_SETPOS, static_cast<WPARAM>(*pnDownloaded / 1024), 0);
}

// Receives the body into the open file; the caller closes both.
int ReceiveBody(CHttpSocket& http, CFile& file, DWORD dwContentLength, LONG* pnDownloaded, CUpdateState* pDialog)
{
    char block[kBlockSize];
    DWORD dwReceived = 0;
    while (dwReceived < dwContentLength) {
        // Never more than the stated length: bytes after the body are not
        // part of the file.
        DWORD dwWanted = dwContentLength - dwReceived;
        if (dwWanted > kBlockSize)
            dwWanted = kBlockSize;
        int nCount = recv(http.m_sock, block, static_cast<int>(dwWanted), 0);
        // 0: the server closed before the whole body arrived; SOCKET_ERROR
        // includes the receive time-out.
        if (nCount <= 0)
            return -1;
        file.Write(block, static_cast<UINT>(nCount));
        *pnDownloaded = static_cast<LONG>(static_cast<DWORD>(*pnDownloaded) + static_cast<DWORD>(nCount));
        dwReceived += static_cast<DWORD>(nCount);
        ShowProgress(dwReceived, pnDownloaded, pDialog);
    }
    return 0;
}

int DownloadFileAtDepth(const CString& strUrl, LONG* pnDownloaded, const CString& strLocalPath,
                        CUpdateState* pDialog, int nRedirections, LONG nExpectedSize)
{
    char szContentLength[32] = "";
    char szLocation[256] = "";
    CHttpSocket http;
    RequestReplyHeader(http, strUrl);
    if (!HeaderIsComplete(http))
        return -1;

    int nLengthFound = http.FindHeaderValue("Content-Length", szContentLength, sizeof szContentLength);
    DWORD dwContentLength = static_cast<DWORD>(ParseDecimal(szContentLength));
    // Values that do not fit their buffers are refused rather than cut: a cut
    // URL must never be followed, and a cut length is another number.
    if (http.FindHeaderValue("Location", szLocation, sizeof szLocation) >= static_cast<int>(sizeof szLocation))
        return -1;
    if (IsRedirectionTarget(szLocation)) {
        if (nRedirections >= kMaxRedirections)
            return -1;
        // This level's connection stays open until the nested call returns.
        int nResult = DownloadFileAtDepth(CString(szLocation), pnDownloaded, strLocalPath, pDialog, nRedirections + 1,
                                          nExpectedSize);
        http.Close();
        return nResult;
    }
    if (!StatusIsSuccess(http) || nLengthFound == -1 || nLengthFound >= static_cast<int>(sizeof szContentLength))
        return -1;
    // The body is read as long as it is announced: a length other than the
    // signed one is refused before its first byte.
    if (nExpectedSize >= 0 && dwContentLength != static_cast<DWORD>(nExpectedSize))
        return -1;

    CFile file;
    if (!file.Open(strLocalPath, CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone))
        return -1;
    int nResult = -1;
    try {
        nResult = dwContentLength == 0 ? 0 : ReceiveBody(http, file, dwContentLength, pnDownloaded, pDialog);
        file.Close();
    } catch (CException* pError) {
        pError->Delete();
        file.Abort();
        nResult = -1;
    }
    http.Close();
    return nResult;
}

}  // namespace

int DownloadFile(CString strUrl, LONG* pnDownloaded, CString strLocalPath, CUpdateState* pDialog,
                 LONG nExpectedSize)
{
    return DownloadFileAtDepth(strUrl, pnDownloaded, strLocalPath, pDialog, 0, nExpectedSize);
}
