#include "net/ProbeSize.h"

#include "net/HttpSocket.h"

namespace {

LONG ProbeSizeAtDepth(const CString& strUrl, int nRedirections)
{
    char szLocation[256] = "";
    char szContentLength[32] = "";
    CHttpSocket http;
    RequestReplyHeader(http, strUrl);
    if (!http.m_bHeaderDone)
        return 0;

    // A value that does not fit is refused: a cut URL must never be followed,
    // and a cut length is another number.
    if (http.FindHeaderValue("Location", szLocation, sizeof szLocation) >= static_cast<int>(sizeof szLocation))
        return 0;
    if (IsRedirectionTarget(szLocation)) {
        if (nRedirections >= kMaxRedirections)
            return 0;
        // This level's connection stays open until the nested probe returns.
        LONG nSize = ProbeSizeAtDepth(CString(szLocation), nRedirections + 1);
        http.Close();
        return nSize;
    }

    int nFound = http.FindHeaderValue("Content-Length", szContentLength, sizeof szContentLength);
    http.Close();
    if (nFound >= static_cast<int>(sizeof szContentLength))
        return 0;
    return ParseDecimal(szContentLength);
}

}  // namespace

LONG ProbeSize(CString strUrl)
{
    return ProbeSizeAtDepth(strUrl, 0);
}
