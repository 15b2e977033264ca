#include "net/FetchPage.h"

#include <cstring>
#include <memory>

namespace {

bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r';
}

// Whether the bytes, without the blanks (space, tab, CR) at either end,
// equal pszLower when their ASCII capitals are taken as small letters. An
// empty pszLower matches only blanks.
bool TrimmedEqualsLower(const char* pText, int nLength, LPCSTR pszLower)
{
    while (nLength > 0 && IsBlank(pText[0])) {
        ++pText;
        --nLength;
    }
    while (nLength > 0 && IsBlank(pText[nLength - 1]))
        --nLength;
    if (nLength != static_cast<int>(strlen(pszLower)))
        return false;
    for (int i = 0; i < nLength; ++i) {
        char ch = pText[i] >= 'A' && pText[i] <= 'Z' ? static_cast<char>(pText[i] - 'A' + 'a') : pText[i];
        if (ch != pszLower[i])
            return false;
    }
    return true;
}

int FindNewline(const char* pText, int nLength, int nStart)
{
    const void* pFound = memchr(pText + nStart, '\n', static_cast<size_t>(nLength - nStart));
    return pFound == nullptr ? -1 : static_cast<int>(static_cast<const char*>(pFound) - pText);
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
    // Each line after the status line, byte by byte: ":" and the letters
    // looked for are never the trail byte of a double-byte character.
    const char* pLines = strHeader;
    const int nLines = strHeader.GetLength();
    int nStart = FindNewline(pLines, nLines, 0);
    while (nStart >= 0 && nStart + 1 < nLines) {
        int nEnd = FindNewline(pLines, nLines, nStart + 1);
        const char* pLine = pLines + nStart + 1;
        int nLine = (nEnd < 0 ? nLines : nEnd) - nStart - 1;
        const void* pColon = memchr(pLine, ':', static_cast<size_t>(nLine));
        if (pColon != nullptr) {
            int nColon = static_cast<int>(static_cast<const char*>(pColon) - pLine);
            const char* pValue = pLine + nColon + 1;
            int nValue = nLine - nColon - 1;
            if (TrimmedEqualsLower(pLine, nColon, "content-encoding") && !TrimmedEqualsLower(pValue, nValue, "") &&
                !TrimmedEqualsLower(pValue, nValue, "identity"))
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
