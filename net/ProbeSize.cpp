#include "net/ProbeSize.h"

#include "net/ConnectionPool.h"
#include "net/HttpSocket.h"
#include "net/Redirect.h"
#include "net/ReplyStatus.h"
#include "platform/toolkit/runlog.h"
#include "platform/toolkit/textrules.h"

namespace {

// Reads the Content-Length of the final reply, and keeps a small body where
// it was asked to.
class CLengthReader : public CFinalReply {
public:
    explicit CLengthReader(CKeptBody* pKept) : m_pKept(pKept) {}
    int Use(CHttpSocket& http, const CString& strUrl) override;

private:
    void Keep(CHttpSocket& http, const CString& strUrl, DWORD dwLength);

    CKeptBody* m_pKept;
};

// Any transfer coding, even one the download does not know, frames the body:
// its bytes are not the file's.
bool HasTransferCoding(CHttpSocket& http)
{
    char szCoding[2] = "";
    return http.FindHeaderValue("Transfer-Encoding", szCoding, sizeof szCoding) != -1;
}

int CLengthReader::Use(CHttpSocket& http, const CString& strUrl)
{
    char szContentLength[32] = "";
    int nFound = http.FindHeaderValue("Content-Length", szContentLength, sizeof szContentLength);
    // A cut length is another number.
    if (nFound >= static_cast<int>(sizeof szContentLength)) {
        http.Close();
        return 0;
    }
    LONG nLength = ParseDecimal(szContentLength);
    if (m_pKept != nullptr && nFound >= 0 && nLength >= 0 && static_cast<DWORD>(nLength) <= CKeptBody::kMaxLength &&
        EndsHeader(http.m_szReplyHeader, http.m_nHeaderLength) && StatusIsSuccess(http) &&
        !HasTransferCoding(http))
        Keep(http, strUrl, static_cast<DWORD>(nLength));
    // A probe that read its body to the end leaves the connection at the
    // next reply's start; any other has bytes of its body still coming.
    if (m_pKept != nullptr && m_pKept->m_bKept)
        KeepConnection(http);
    else
        http.Close();
    return nLength;
}

void CLengthReader::Keep(CHttpSocket& http, const CString& strUrl, DWORD dwLength)
{
    char* pBytes = m_pKept->m_strBytes.GetBuffer(static_cast<int>(dwLength));
    DWORD dwReceived = 0;
    while (dwReceived < dwLength) {
        int nCount = http.Receive(pBytes + dwReceived, static_cast<int>(dwLength - dwReceived), 0);
        if (nCount <= 0)
            break;
        dwReceived += static_cast<DWORD>(nCount);
    }
    m_pKept->m_strBytes.ReleaseBuffer(static_cast<int>(dwReceived));
    if (dwReceived < dwLength)
        return;
    m_pKept->m_bKept = true;
    CString strEvent = "file " + RunLogUrl(strUrl) + " ";
    strEvent += DescribeStatus(http);
    strEvent += ", ";
    strEvent += RunLogNumber(dwLength);
    RunLog(strEvent + " bytes, kept from its size probe");
}

}  // namespace

LONG ProbeSize(CString strUrl, CKeptBody* pKept)
{
    CLengthReader reader(pKept);
    return FollowRedirections(strUrl, false, reader, 0);
}
