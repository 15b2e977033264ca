#include "net/FetchPage.h"

#include "net/PageLines.h"
#include "platform/toolkit/runlog.h"
#include "platform/webpage.h"

CString BuildFetchHeaders(const CString& strHost)
{
    CString strHeaders;
    strHeaders += "Accept: */*\r\n";
    strHeaders += "Connection: Keep-Alive\r\n";
    strHeaders += "Accept-Encoding: gzip, deflate\r\n";
    strHeaders += "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; Alexa Toolbar)\r\n";
    // The host follows the colon directly, with no blank.
    strHeaders += "Host:";
    strHeaders += strHost;
    strHeaders += "\r\n";
    return strHeaders;
}

void FetchPage(CString strUrl, CString& strText)
{
    try {
        DWORD dwServiceType = 0;
        CString strServer;
        CString strObject;
        INTERNET_PORT nPort = 0;
        RunLog("check " + RunLogUrl(strUrl));
        // A URL that the parser refuses names no server to ask.
        if (!AfxParseURL(strUrl, dwServiceType, strServer, strObject, nPort)) {
            RunLog("check failed: the URL cannot be read");
            return;
        }
        CString strHeaders = BuildFetchHeaders(strServer);
        // The body is collected apart, so that a fetch failing half-way
        // leaves the caller's text as it was.
        CPageLines body;
        if (FetchWebPage(AfxGetAppName(), strUrl, strHeaders, body)) {
            strText += body.GetText();
            RunLog("check: " + RunLogNumber(static_cast<DWORD>(body.GetText().GetLength())) + " bytes " +
                   RunLogQuoted(body.GetText(), static_cast<size_t>(body.GetText().GetLength())));
        } else {
            RunLog("check failed: no usable page from " + strServer);
        }
    } catch (CException* pException) {
        pException->Delete();
    }
}
