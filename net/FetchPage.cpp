#include "net/FetchPage.h"

#include <memory>
#include <string>

namespace {

std::string Trimmed(const std::string& strText)
{
    size_t nFirst = strText.find_first_not_of(" \t\r");
    if (nFirst == std::string::npos)
        return std::string();
    return strText.substr(nFirst, strText.find_last_not_of(" \t\r") - nFirst + 1);
}

std::string LowerAscii(std::string strText)
{
    for (char& ch : strText)
        ch = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    return strText;
}

// A body is plain when the reply names no content coding, or identity. The
// session decodes gzip and deflate and then drops the field; a reply that
// still names a coding (one the session could not or would not decode) is
// compressed bytes, never a manifest. The field is looked for in the whole
// header as the session lists it: Wine's direct query of the field can
// answer with another field's value once the field has been dropped.
bool HasPlainBody(CStdioFile* pFile)
{
    CHttpFile* pHttpFile = dynamic_cast<CHttpFile*>(pFile);
    if (pHttpFile == nullptr)
        return true;
    CString strHeader;
    if (!pHttpFile->QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF, strHeader))
        return false;
    std::string strLines(static_cast<LPCSTR>(strHeader), static_cast<size_t>(strHeader.GetLength()));
    size_t nStart = strLines.find('\n');
    while (nStart != std::string::npos && nStart + 1 < strLines.size()) {
        size_t nEnd = strLines.find('\n', nStart + 1);
        size_t nLength = nEnd == std::string::npos ? std::string::npos : nEnd - nStart - 1;
        std::string strLine = strLines.substr(nStart + 1, nLength);
        size_t nColon = strLine.find(':');
        if (nColon != std::string::npos && LowerAscii(Trimmed(strLine.substr(0, nColon))) == "content-encoding") {
            std::string strCoding = LowerAscii(Trimmed(strLine.substr(nColon + 1)));
            if (!strCoding.empty() && strCoding != "identity")
                return false;
        }
        nStart = nEnd;
    }
    return true;
}

}  // namespace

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
        // The request asks for gzip and deflate, so the session must decode
        // them; systems without that option leave the field, refused below.
        session.SetOption(INTERNET_OPTION_HTTP_DECODING, TRUE);
        std::unique_ptr<CStdioFile> file(
            session.OpenURL(strUrl, 1, INTERNET_FLAG_TRANSFER_ASCII, strHeaders, strHeaders.GetLength()));
        if (!HasPlainBody(file.get()))
            AfxThrowInternetException(1, ERROR_HTTP_INVALID_SERVER_RESPONSE);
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
