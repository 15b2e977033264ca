#include "net/FetchPage.h"

#include <memory>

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
        // An unparsable URL leaves the server name empty; the session then
        // refuses the URL itself, so the result is not looked at here.
        DWORD dwServiceType = 0;
        CString strServer;
        CString strObject;
        INTERNET_PORT nPort = 0;
        AfxParseURL(strUrl, dwServiceType, strServer, strObject, nPort);
        CString strHeaders = BuildFetchHeaders(strServer);

        CInternetSession session;
        std::unique_ptr<CStdioFile> file(
            session.OpenURL(strUrl, 1, INTERNET_FLAG_TRANSFER_ASCII, strHeaders, strHeaders.GetLength()));
        // The body is collected apart, so that a read failing half-way leaves
        // the caller's text as it was.
        CString strBody;
        CString strLine;
        while (file->ReadString(strLine)) {
            strBody += strLine;
            strBody += "\r\n";
        }
        file->Close();
        file.reset();
        session.Close();
        strText += strBody;
    } catch (CException* pException) {
        pException->Delete();
    }
}
