// The page fetch over libcurl's easy interface, driven on the calling thread.
// libcurl reads the proxy variables itself (http_proxy, https_proxy,
// all_proxy, no_proxy), follows redirections and sends the caller's Host
// line only to the server that the URL names.
#include "platform/webpage.h"

#include "platform/posix/tlspolicy.h"
#include "platform/toolkit/runlog.h"
#include "platform/wideurl.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// The socket client's bound: 10 s to connect, and a receive bound that is a
// low-speed limit, less than 1 byte per second for 10 s (nothing arriving at
// all, before or inside the reply) ending the fetch.
const long kConnectTimeoutSeconds = 10;
const long kReceiveTimeoutSeconds = 10;
// A peer that keeps sending a little, or keeps the handshake going, still
// meets the bound of the whole fetch: three receive time-outs, the same as
// on Windows.
const long kFetchDeadlineSeconds = 30;
// WinInet gives up on a chain of redirections at some point; ten hops is
// more than any real server needs.
const long kMaxRedirections = 10;

struct EasyFree {
    void operator()(CURL* pEasy) const { curl_easy_cleanup(pEasy); }
};
struct ListFree {
    void operator()(curl_slist* pList) const { curl_slist_free_all(pList); }
};

bool StartsWithNoCase(const std::string& strText, const char* pszPrefix)
{
    return strncasecmp(strText.c_str(), pszPrefix, strlen(pszPrefix)) == 0;
}

std::string TrimBlanks(const std::string& strText)
{
    size_t first = strText.find_first_not_of(" \t");
    size_t last = strText.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : strText.substr(first, last - first + 1);
}

// The lines of a header text without their line ends; empty lines dropped.
std::vector<std::string> SplitLines(const char* pszText)
{
    std::vector<std::string> lines;
    std::string strText(pszText != nullptr ? pszText : "");
    size_t start = 0;
    while (start < strText.size()) {
        size_t end = strText.find('\n', start);
        if (end == std::string::npos)
            end = strText.size();
        std::string strLine = strText.substr(start, end - start);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        if (!strLine.empty())
            lines.push_back(strLine);
        start = end + 1;
    }
    return lines;
}

// The values of the "Name: value" lines named pszName, in their order.
std::vector<std::string> FieldValues(const std::vector<std::string>& lines, const char* pszName)
{
    std::vector<std::string> values;
    std::string strPrefix = std::string(pszName) + ":";
    for (const std::string& strLine : lines) {
        if (StartsWithNoCase(strLine, strPrefix.c_str()))
            values.push_back(TrimBlanks(strLine.substr(strPrefix.size())));
    }
    return values;
}

// Whether a comma-separated list holds the token, without regard to case
// and to parameters (";q=...").
bool ListHasToken(const std::string& strList, const char* pszToken)
{
    size_t start = 0;
    while (start <= strList.size()) {
        size_t end = strList.find(',', start);
        if (end == std::string::npos)
            end = strList.size();
        std::string strItem = strList.substr(start, end - start);
        if (strcasecmp(TrimBlanks(strItem.substr(0, strItem.find(';'))).c_str(), pszToken) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// WinInet decodes a reply, and then drops its Content-Encoding field, only
// when the request asked for that coding, the reply names exactly one gzip or
// deflate coding in one field, and neither forbids it (no-transform) nor is
// a part of a whole (Content-Range); a reply that still names a coding is
// refused. libcurl decodes whatever it can, so its body is taken only where
// WinInet's would have been plain.
bool IsPlainReply(const std::vector<std::string>& requestLines, const std::vector<std::string>& replyLines)
{
    std::vector<std::string> codings = FieldValues(replyLines, "Content-Encoding");
    bool bUncoded = true;
    for (const std::string& strCoding : codings)
        bUncoded = bUncoded && (strCoding.empty() || strcasecmp(strCoding.c_str(), "identity") == 0);
    if (bUncoded)
        return true;
    if (codings.size() != 1)
        return false;
    const char* pszCoding = codings[0].c_str();
    std::vector<std::string> accepted = FieldValues(requestLines, "Accept-Encoding");
    bool bNoTransform = false;
    for (const std::string& strCacheControl : FieldValues(replyLines, "Cache-Control"))
        bNoTransform = bNoTransform || ListHasToken(strCacheControl, "no-transform");
    return (strcasecmp(pszCoding, "gzip") == 0 || strcasecmp(pszCoding, "deflate") == 0) && !accepted.empty() &&
           ListHasToken(accepted[0], pszCoding) && !bNoTransform && FieldValues(replyLines, "Content-Range").empty();
}

// The header lines of the last reply and the body handed on to the sink.
class PageTransfer {
public:
    PageTransfer(WebPageSink& sink, const std::vector<std::string>& requestLines)
        : m_sink(sink), m_requestLines(requestLines)
    {
    }

    bool ReplyIsPlain() const { return IsPlainReply(m_requestLines, m_replyLines); }
    bool ReplyIsCoded() const { return !IsPlainReply({}, m_replyLines); }

    // Every reply's header comes here, those of redirections and interim
    // replies too; each status line starts a new one.
    static size_t OnHeader(char* pBytes, size_t size, size_t count, void* pContext)
    {
        PageTransfer& transfer = *static_cast<PageTransfer*>(pContext);
        std::string strLine(pBytes, size * count);
        strLine.erase(strLine.find_last_not_of("\r\n") + 1);
        if (StartsWithNoCase(strLine, "HTTP/"))
            transfer.m_replyLines.clear();
        else if (!strLine.empty())
            transfer.m_replyLines.push_back(strLine);
        return size * count;
    }

    // Only the final reply's body comes here. A reply that is not plain is
    // refused before its first byte reaches the sink.
    static size_t OnBody(char* pBytes, size_t size, size_t count, void* pContext)
    {
        PageTransfer& transfer = *static_cast<PageTransfer*>(pContext);
        if (!transfer.m_bChecked) {
            transfer.m_bChecked = true;
            if (!transfer.ReplyIsPlain())
                return 0;
        }
        return transfer.m_sink.Receive(pBytes, size * count) ? size * count : 0;
    }

private:
    WebPageSink& m_sink;
    const std::vector<std::string>& m_requestLines;
    std::vector<std::string> m_replyLines;
    bool m_bChecked = false;
};

CURLcode HoldToTlsPolicy(CURL*, void* pContext, void*)
{
    return ApplyTlsPolicy(static_cast<SSL_CTX*>(pContext)) ? CURLE_OK : CURLE_SSL_CONNECT_ERROR;
}

// The socket client's TLS policy, applied to every TLS context libcurl makes.
// A libcurl over another TLS library cannot take it, and fetches nothing.
bool SetTlsPolicy(CURL* pEasy)
{
    return curl_easy_setopt(pEasy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK &&
           curl_easy_setopt(pEasy, CURLOPT_SSL_CTX_FUNCTION, &HoldToTlsPolicy) == CURLE_OK;
}

void SetOptions(CURL* pEasy, const char* pszAgent, const char* pszUrl, curl_slist* pHeaders, bool bDecoding,
                PageTransfer& transfer)
{
    curl_easy_setopt(pEasy, CURLOPT_URL, pszUrl);
    curl_easy_setopt(pEasy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A page asked for over TLS is never asked for again in the clear.
    bool bSecure = strncasecmp(pszUrl, "https:", 6) == 0;
    curl_easy_setopt(pEasy, CURLOPT_REDIR_PROTOCOLS_STR, bSecure ? "https" : "http,https");
    curl_easy_setopt(pEasy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(pEasy, CURLOPT_MAXREDIRS, kMaxRedirections);
    curl_easy_setopt(pEasy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(pEasy, CURLOPT_HTTPHEADER, pHeaders);
    // A User-Agent line of the caller replaces this one.
    curl_easy_setopt(pEasy, CURLOPT_USERAGENT, pszAgent);
    // An empty list offers every coding libcurl knows, but the caller's own
    // Accept-Encoding line replaces libcurl's, so only that one is sent.
    // Without such a line nothing is decoded, as in WinInet.
    if (bDecoding)
        curl_easy_setopt(pEasy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(pEasy, CURLOPT_NOSIGNAL, 1L);
    // The roots are the same bundle that the socket client's TLS reads
    // (SSL_CERT_FILE may name it).
    curl_easy_setopt(pEasy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(pEasy, CURLOPT_SSL_VERIFYHOST, 2L);
    const char* pszBundle = getenv(X509_get_default_cert_file_env());
    if (pszBundle != nullptr && *pszBundle != '\0')
        curl_easy_setopt(pEasy, CURLOPT_CAINFO, pszBundle);
    curl_easy_setopt(pEasy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(pEasy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(pEasy, CURLOPT_LOW_SPEED_TIME, kReceiveTimeoutSeconds);
    curl_easy_setopt(pEasy, CURLOPT_TIMEOUT, kFetchDeadlineSeconds);
    // A proxy's answer to CONNECT is not the server's reply header.
    curl_easy_setopt(pEasy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(pEasy, CURLOPT_HEADERFUNCTION, &PageTransfer::OnHeader);
    curl_easy_setopt(pEasy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(pEasy, CURLOPT_WRITEFUNCTION, &PageTransfer::OnBody);
    curl_easy_setopt(pEasy, CURLOPT_WRITEDATA, &transfer);
}

}  // namespace

bool FetchWebPage(const char* pszAgent, const char* pszUrl, const char* pszHeaders, WebPageSink& sink)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // The URL as WinInet sends it: blanks escaped, dot segments resolved.
    std::unique_ptr<char[]> canonical(CanonicalizeUrlAsWideText(pszUrl));
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!canonical || !easy)
        return false;
    std::vector<std::string> requestLines = SplitLines(pszHeaders);
    std::unique_ptr<curl_slist, ListFree> headers;
    for (const std::string& strLine : requestLines) {
        curl_slist* pLines = curl_slist_append(headers.get(), strLine.c_str());
        if (pLines == nullptr)
            return false;
        headers.release();
        headers.reset(pLines);
    }
    PageTransfer transfer(sink, requestLines);
    bool bDecoding = !FieldValues(requestLines, "Accept-Encoding").empty();
    SetOptions(easy.get(), pszAgent, canonical.get(), headers.get(), bDecoding, transfer);
    if (!SetTlsPolicy(easy.get()))
        return false;
    CURLcode result = curl_easy_perform(easy.get());
    long nStatus = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &nStatus);
    // An empty body never reached the check in the body's callback.
    bool bPlain = transfer.ReplyIsPlain();
    if (result != CURLE_OK && nStatus == 0)
        RunLog(CString("check failed: ") + curl_easy_strerror(result));
    else
        RunLog("check: status " + RunLogNumber(static_cast<DWORD>(nStatus)) +
               (!bPlain ? ", coded body refused" : transfer.ReplyIsCoded() ? ", body decoded" : ""));
    return result == CURLE_OK && bPlain;
}
