#include "net/ProbeSize.h"

#include "net/HttpSocket.h"
#include "net/Redirect.h"
#include "platform/toolkit/textrules.h"

namespace {

LONG ProbeSizeAtDepth(const CString& strUrl, int nRedirections)
{
    char szContentLength[32] = "";
    CHttpSocket http;
    RequestReplyHeader(http, strUrl);
    if (!http.m_bHeaderDone)
        return 0;

    CString strTarget;
    RedirectDecision redirect = DecideRedirection(http, strUrl, strTarget);
    if (redirect == kRedirectRefused)
        return 0;
    if (redirect == kRedirectFollow) {
        if (nRedirections >= kMaxRedirections)
            return 0;
        // This level's connection stays open until the nested probe returns.
        LONG nSize = ProbeSizeAtDepth(strTarget, nRedirections + 1);
        http.Close();
        return nSize;
    }

    int nFound = http.FindHeaderValue("Content-Length", szContentLength, sizeof szContentLength);
    http.Close();
    // A cut length is another number.
    if (nFound >= static_cast<int>(sizeof szContentLength))
        return 0;
    return ParseDecimal(szContentLength);
}

}  // namespace

LONG ProbeSize(CString strUrl)
{
    return ProbeSizeAtDepth(strUrl, 0);
}
