// Sessions, requests and reading of the posix WinInet, over libcurl. Each
// request owns one libcurl multi handle that is driven only on the calling
// thread, inside InternetOpenUrlA and InternetReadFile, so no thread of our
// own runs behind the application's back.
#include "platform/system.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// WinInet's defaults are about 60 s for connecting and 30 s for receiving.
// The receive bound is a low-speed limit: less than 1 byte per second for
// 30 s (nothing arriving at all, before or inside the reply) ends the
// transfer with ERROR_INTERNET_TIMEOUT.
const long kConnectTimeoutSeconds = 60;
const long kReceiveTimeoutSeconds = 30;
// WinInet gives up on a chain of redirections at some point; ten hops is
// more than any real server needs.
const int kMaxRedirections = 10;
// How long one wait for socket activity may last before libcurl's own
// timers (time-outs) are looked at again.
const int kPollMilliseconds = 1000;

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

enum class HandleKind { Session, Request };

class InternetHandle {
public:
    explicit InternetHandle(HandleKind kind) : m_kind(kind) {}
    virtual ~InternetHandle() = default;
    HandleKind Kind() const { return m_kind; }

private:
    HandleKind m_kind;
};

class Session : public InternetHandle {
public:
    Session() : InternetHandle(HandleKind::Session) {}
    std::string m_strAgent;
    DWORD m_dwAccessType = INTERNET_OPEN_TYPE_PRECONFIG;
    std::string m_strProxy;
    std::string m_strProxyBypass;
    // INTERNET_OPTION_HTTP_DECODING: gzip and deflate replies are decoded.
    std::atomic<bool> m_bDecoding{false};
};

// Handles are the objects' addresses; the table tells a live handle from a
// stale or foreign pointer, and a reader on another thread keeps the object
// alive while the handle is being closed.
class HandleTable {
public:
    HINTERNET Add(std::shared_ptr<InternetHandle> handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        HINTERNET hInternet = handle.get();
        m_handles[hInternet] = std::move(handle);
        return hInternet;
    }

    std::shared_ptr<InternetHandle> Find(HINTERNET hInternet)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_handles.find(hInternet);
        return it == m_handles.end() ? nullptr : it->second;
    }

    std::shared_ptr<InternetHandle> Remove(HINTERNET hInternet)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_handles.find(hInternet);
        if (it == m_handles.end()) {
            return nullptr;
        }
        std::shared_ptr<InternetHandle> handle = std::move(it->second);
        m_handles.erase(it);
        return handle;
    }

private:
    std::mutex m_mutex;
    std::map<HINTERNET, std::shared_ptr<InternetHandle>> m_handles;
};

HandleTable& Handles()
{
    static HandleTable table;
    return table;
}

DWORD TransferErrorCode(CURLcode code, long osErrno)
{
    switch (code) {
    case CURLE_OK:
        return ERROR_SUCCESS;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_PARTIAL_FILE:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return osErrno == ECONNRESET ? ERROR_INTERNET_CONNECTION_RESET : ERROR_INTERNET_CONNECTION_ABORTED;
    // The scheme was checked before the transfer began, so an unsupported
    // protocol here is a reply that is no HTTP (libcurl refuses HTTP/0.9).
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    // Only met with decoding on: a body that its coding does not fit, or a
    // coding that cannot be decoded.
    case CURLE_BAD_CONTENT_ENCODING:
        return ERROR_INTERNET_DECODING_FAILED;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

bool StartsWithNoCase(const std::string& strText, const char* pszPrefix)
{
    return strncasecmp(strText.c_str(), pszPrefix, strlen(pszPrefix)) == 0;
}

bool IsRedirectStatus(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The caller's header text as libcurl's header lines. A line without a value
// is written "Name;", since libcurl takes "Name:" as "send no such header".
std::vector<std::string> SplitHeaderLines(LPCSTR lpszHeaders, DWORD dwHeadersLength)
{
    std::vector<std::string> lines;
    if (lpszHeaders == nullptr) {
        return lines;
    }
    size_t length = (dwHeadersLength == static_cast<DWORD>(-1) || dwHeadersLength == 0) ? strlen(lpszHeaders)
                                                                                           : dwHeadersLength;
    std::string strText(lpszHeaders, length);
    size_t start = 0;
    while (start < strText.size()) {
        size_t end = strText.find('\n', start);
        if (end == std::string::npos) {
            end = strText.size();
        }
        std::string strLine = strText.substr(start, end - start);
        if (!strLine.empty() && strLine.back() == '\r') {
            strLine.pop_back();
        }
        size_t colon = strLine.find(':');
        if (colon != std::string::npos && strLine.find_first_not_of(" \t", colon + 1) == std::string::npos) {
            strLine = strLine.substr(0, colon) + ";";
        }
        if (!strLine.empty()) {
            lines.push_back(strLine);
        }
        start = end + 1;
    }
    return lines;
}

bool IsHostLine(const std::string& strLine)
{
    return StartsWithNoCase(strLine, "Host:") || StartsWithNoCase(strLine, "Host;");
}

std::string TrimBlanks(const std::string& strText)
{
    size_t first = strText.find_first_not_of(" \t");
    size_t last = strText.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : strText.substr(first, last - first + 1);
}

// The value of the first header line named strName ("Name: value"), and
// how many lines carry that name.
size_t FindField(const std::vector<std::string>& lines, const char* pszName, std::string& strValue)
{
    size_t count = 0;
    std::string strPrefix = std::string(pszName) + ":";
    for (const std::string& strLine : lines) {
        if (StartsWithNoCase(strLine, strPrefix.c_str())) {
            if (count++ == 0) {
                strValue = TrimBlanks(strLine.substr(strPrefix.size()));
            }
        }
    }
    return count;
}

// Whether a comma-separated list holds the token, without regard to case
// and to parameters (";q=...").
bool ListHasToken(const std::string& strList, const char* pszToken)
{
    size_t start = 0;
    while (start <= strList.size()) {
        size_t end = strList.find(',', start);
        if (end == std::string::npos) {
            end = strList.size();
        }
        std::string strItem = strList.substr(start, end - start);
        strItem = TrimBlanks(strItem.substr(0, strItem.find(';')));
        if (strcasecmp(strItem.c_str(), pszToken) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// WinInet decodes a reply, and then removes its Content-Encoding field, only
// when the request asked for that coding, the reply names exactly one gzip or
// deflate coding in one field, and neither forbids it (no-transform) nor is
// a part of a whole (Content-Range). libcurl decodes whatever it can, so in
// the other cases the body may differ from WinInet's; the field stays, as it
// does there, and tells the caller the reply is not plain.
bool WinInetDecodes(const std::vector<std::string>& requestLines, const std::vector<std::string>& replyLines)
{
    std::string strAccepted;
    std::string strCoding;
    std::string strIgnored;
    if (FindField(requestLines, "Accept-Encoding", strAccepted) == 0 ||
        FindField(replyLines, "Content-Encoding", strCoding) != 1) {
        return false;
    }
    bool bKnown = strcasecmp(strCoding.c_str(), "gzip") == 0 || strcasecmp(strCoding.c_str(), "deflate") == 0;
    std::string strCacheControl;
    FindField(replyLines, "Cache-Control", strCacheControl);
    return bKnown && ListHasToken(strAccepted, strCoding.c_str()) && !ListHasToken(strCacheControl, "no-transform") &&
           FindField(replyLines, "Content-Range", strIgnored) == 0;
}

struct UrlAuthority {
    std::string strScheme;
    std::string strHost;
    std::string strPort;
};

bool ParseAuthority(const std::string& strUrl, UrlAuthority& authority)
{
    CURLU* pUrl = curl_url();
    if (pUrl == nullptr) {
        return false;
    }
    bool bOk = curl_url_set(pUrl, CURLUPART_URL, strUrl.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    char* pszPart = nullptr;
    const struct {
        CURLUPart part;
        std::string* pValue;
    } parts[] = {{CURLUPART_SCHEME, &authority.strScheme}, {CURLUPART_HOST, &authority.strHost},
                 {CURLUPART_PORT, &authority.strPort}};
    for (const auto& part : parts) {
        if (bOk && curl_url_get(pUrl, part.part, &pszPart, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            *part.pValue = pszPart;
            curl_free(pszPart);
        } else {
            bOk = false;
        }
    }
    curl_url_cleanup(pUrl);
    return bOk;
}

bool IsWebScheme(const std::string& strScheme)
{
    return strcasecmp(strScheme.c_str(), "http") == 0 || strcasecmp(strScheme.c_str(), "https") == 0;
}

bool SameAuthority(const UrlAuthority& first, const UrlAuthority& second)
{
    return strcasecmp(first.strScheme.c_str(), second.strScheme.c_str()) == 0 &&
           strcasecmp(first.strHost.c_str(), second.strHost.c_str()) == 0 && first.strPort == second.strPort;
}

// The URL as WinInet would send it, through the canonicaliser.
bool CanonicalUrl(const std::string& strUrl, std::string& strCanonical, DWORD& dwError)
{
    std::vector<char> buffer(INTERNET_MAX_URL_LENGTH);
    DWORD dwLength = static_cast<DWORD>(buffer.size());
    if (!InternetCanonicalizeUrlA(strUrl.c_str(), buffer.data(), &dwLength, ICU_BROWSER_MODE)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            dwError = GetLastError();
            return false;
        }
        buffer.resize(dwLength);
        if (!InternetCanonicalizeUrlA(strUrl.c_str(), buffer.data(), &dwLength, ICU_BROWSER_MODE)) {
            dwError = GetLastError();
            return false;
        }
    }
    strCanonical.assign(buffer.data(), dwLength);
    return true;
}

// The absolute URL a Location value names, seen from the URL that sent it.
bool ResolveLocation(const std::string& strBase, const std::string& strLocation, std::string& strTarget)
{
    CURLU* pUrl = curl_url();
    if (pUrl == nullptr) {
        return false;
    }
    char* pszTarget = nullptr;
    bool bOk = curl_url_set(pUrl, CURLUPART_URL, strBase.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
               curl_url_set(pUrl, CURLUPART_URL, strLocation.c_str(),
                            CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) == CURLUE_OK &&
               curl_url_get(pUrl, CURLUPART_URL, &pszTarget, 0) == CURLUE_OK;
    if (bOk) {
        strTarget = pszTarget;
        curl_free(pszTarget);
    }
    curl_url_cleanup(pUrl);
    return bOk;
}

// One GET and its reply. Redirections are followed here rather than by
// libcurl, so that the caller's Host line goes only to the server it names.
class Request : public InternetHandle {
public:
    Request() : InternetHandle(HandleKind::Request) {}
    ~Request() override
    {
        EndHop();
        if (m_pMulti != nullptr) {
            curl_multi_cleanup(m_pMulti);
        }
    }

    // Sends the request and waits for the final reply's header; 0 or the
    // WinInet error code.
    DWORD Open(const Session& session, const std::string& strUrl, const std::vector<std::string>& headerLines)
    {
        m_pMulti = curl_multi_init();
        if (m_pMulti == nullptr) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        std::string strCurrent;
        DWORD dwError = ERROR_SUCCESS;
        if (!CanonicalUrl(strUrl, strCurrent, dwError)) {
            return dwError;
        }
        UrlAuthority original;
        if (!ParseAuthority(strCurrent, original)) {
            return ERROR_INTERNET_INVALID_URL;
        }
        if (!IsWebScheme(original.strScheme)) {
            return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
        }
        for (int hop = 0;; ++hop) {
            UrlAuthority target;
            if (!ParseAuthority(strCurrent, target)) {
                return ERROR_INTERNET_INVALID_URL;
            }
            dwError = StartHop(session, strCurrent, headerLines, SameAuthority(original, target));
            if (dwError == ERROR_SUCCESS) {
                dwError = WaitForHeader();
            }
            if (dwError != ERROR_SUCCESS) {
                return dwError;
            }
            if (!m_bDiscardBody) {
                if (m_bDecoding && WinInetDecodes(headerLines, m_replyLines)) {
                    RemoveContentEncoding();
                }
                return ERROR_SUCCESS;
            }
            if (hop == kMaxRedirections) {
                return ERROR_HTTP_REDIRECT_FAILED;
            }
            std::string strTarget;
            if (!ResolveLocation(strCurrent, m_strLocation, strTarget) || !CanonicalUrl(strTarget, strCurrent, dwError)) {
                return ERROR_HTTP_REDIRECT_FAILED;
            }
            UrlAuthority next;
            if (!ParseAuthority(strCurrent, next) || !IsWebScheme(next.strScheme)) {
                return ERROR_HTTP_REDIRECT_FAILED;
            }
            // Leaving the rest of a redirection's body unread closes its
            // connection, as WinInet does.
            EndHop();
        }
    }

    // The index-th value of the final reply's field named pszName.
    bool QueryField(const char* pszName, DWORD index, std::string& strValue)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string strPrefix = std::string(pszName) + ":";
        for (const std::string& strLine : m_replyLines) {
            if (StartsWithNoCase(strLine, strPrefix.c_str()) && index-- == 0) {
                strValue = TrimBlanks(strLine.substr(strPrefix.size()));
                return true;
            }
        }
        return false;
    }

    // The final reply's header as WinInet lists it: the status line and
    // every field, each ended by CR LF, then an empty line.
    std::string RawHeader()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string strHeader = m_strStatusLine + "\r\n";
        for (const std::string& strLine : m_replyLines) {
            strHeader += strLine + "\r\n";
        }
        return strHeader + "\r\n";
    }

    BOOL Read(LPVOID lpBuffer, DWORD dwNumberOfBytesToRead, LPDWORD lpdwNumberOfBytesRead)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        *lpdwNumberOfBytesRead = 0;
        while (m_strPending.size() == m_pendingOffset && !m_bDone) {
            Drive();
        }
        size_t available = m_strPending.size() - m_pendingOffset;
        if (available == 0) {
            if (m_result != CURLE_OK) {
                SetLastError(TransferErrorCode(m_result, m_osErrno));
                return FALSE;
            }
            return TRUE;
        }
        size_t count = available < dwNumberOfBytesToRead ? available : dwNumberOfBytesToRead;
        memcpy(lpBuffer, m_strPending.data() + m_pendingOffset, count);
        m_pendingOffset += count;
        if (m_pendingOffset == m_strPending.size()) {
            m_strPending.clear();
            m_pendingOffset = 0;
        }
        *lpdwNumberOfBytesRead = static_cast<DWORD>(count);
        return TRUE;
    }

private:
    DWORD StartHop(const Session& session, const std::string& strUrl, const std::vector<std::string>& headerLines,
                   bool bSendHostLine)
    {
        m_pEasy = curl_easy_init();
        if (m_pEasy == nullptr) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        for (const std::string& strLine : headerLines) {
            if (!bSendHostLine && IsHostLine(strLine)) {
                continue;
            }
            curl_slist* pLines = curl_slist_append(m_pHeaders, strLine.c_str());
            if (pLines == nullptr) {
                return ERROR_NOT_ENOUGH_MEMORY;
            }
            m_pHeaders = pLines;
        }
        CURL* pEasy = m_pEasy;
        curl_easy_setopt(pEasy, CURLOPT_URL, strUrl.c_str());
        curl_easy_setopt(pEasy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(pEasy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(pEasy, CURLOPT_HTTPHEADER, m_pHeaders);
        // A User-Agent line of the caller replaces this one in libcurl.
        if (!session.m_strAgent.empty()) {
            curl_easy_setopt(pEasy, CURLOPT_USERAGENT, session.m_strAgent.c_str());
        }
        // Without the decoding option the body is handed over as it came,
        // compressed or not. With it, libcurl decodes; an empty list keeps
        // the caller's own Accept-Encoding line as the only one sent, and
        // without such a line nothing is decoded, as in WinInet.
        bool bAsksForCoding = false;
        for (const std::string& strLine : headerLines) {
            bAsksForCoding = bAsksForCoding || StartsWithNoCase(strLine, "Accept-Encoding:");
        }
        m_bDecoding = session.m_bDecoding && bAsksForCoding;
        if (m_bDecoding) {
            curl_easy_setopt(pEasy, CURLOPT_ACCEPT_ENCODING, "");
        }
        curl_easy_setopt(pEasy, CURLOPT_HTTP_CONTENT_DECODING, m_bDecoding ? 1L : 0L);
        curl_easy_setopt(pEasy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(pEasy, CURLOPT_NOSIGNAL, 1L);
        // An https server must prove its name with a certificate from a
        // trusted root, as WinInet demands; the roots are the same bundle
        // that the socket client's TLS reads (SSL_CERT_FILE may name it).
        curl_easy_setopt(pEasy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(pEasy, CURLOPT_SSL_VERIFYHOST, 2L);
        const char* pszBundle = getenv(X509_get_default_cert_file_env());
        if (pszBundle != nullptr && *pszBundle != '\0') {
            curl_easy_setopt(pEasy, CURLOPT_CAINFO, pszBundle);
        }
        curl_easy_setopt(pEasy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        curl_easy_setopt(pEasy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(pEasy, CURLOPT_LOW_SPEED_TIME, kReceiveTimeoutSeconds);
        // A proxy's answer to CONNECT is not the server's reply header.
        curl_easy_setopt(pEasy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (session.m_dwAccessType == INTERNET_OPEN_TYPE_DIRECT) {
            curl_easy_setopt(pEasy, CURLOPT_PROXY, "");
        } else if (session.m_dwAccessType == INTERNET_OPEN_TYPE_PROXY) {
            curl_easy_setopt(pEasy, CURLOPT_PROXY, session.m_strProxy.c_str());
            curl_easy_setopt(pEasy, CURLOPT_NOPROXY, session.m_strProxyBypass.c_str());
        }
        curl_easy_setopt(pEasy, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
        curl_easy_setopt(pEasy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(pEasy, CURLOPT_WRITEFUNCTION, &Request::OnBody);
        curl_easy_setopt(pEasy, CURLOPT_WRITEDATA, this);
        if (curl_multi_add_handle(m_pMulti, pEasy) != CURLM_OK) {
            return ERROR_INTERNET_INTERNAL_ERROR;
        }
        m_bAdded = true;
        return ERROR_SUCCESS;
    }

    void EndHop()
    {
        if (m_pEasy != nullptr) {
            if (m_bAdded) {
                curl_multi_remove_handle(m_pMulti, m_pEasy);
            }
            curl_easy_cleanup(m_pEasy);
        }
        curl_slist_free_all(m_pHeaders);
        m_pEasy = nullptr;
        m_pHeaders = nullptr;
        m_bAdded = false;
        m_bHeaderComplete = false;
        m_bDiscardBody = false;
        m_strLocation.clear();
        m_replyLines.clear();
        m_strStatusLine.clear();
        m_strPending.clear();
        m_pendingOffset = 0;
        m_bDone = false;
        m_result = CURLE_OK;
        m_osErrno = 0;
    }

    DWORD WaitForHeader()
    {
        while (!m_bHeaderComplete && !m_bDone) {
            Drive();
        }
        // A failure after the header belongs to the body: the reader meets it
        // once the bytes that did arrive are read.
        if (m_bHeaderComplete) {
            return ERROR_SUCCESS;
        }
        return m_result != CURLE_OK ? TransferErrorCode(m_result, m_osErrno) : ERROR_HTTP_INVALID_SERVER_RESPONSE;
    }

    // One round of the transfer: whatever the sockets have, then, when that
    // brought nothing new, a wait for more.
    void Drive()
    {
        bool bHeaderBefore = m_bHeaderComplete;
        size_t pendingBefore = m_strPending.size();
        int running = 0;
        CURLMcode code = curl_multi_perform(m_pMulti, &running);
        int queued = 0;
        while (CURLMsg* pMessage = curl_multi_info_read(m_pMulti, &queued)) {
            if (pMessage->msg == CURLMSG_DONE && pMessage->easy_handle == m_pEasy) {
                m_bDone = true;
                m_result = pMessage->data.result;
                curl_easy_getinfo(m_pEasy, CURLINFO_OS_ERRNO, &m_osErrno);
            }
        }
        if (code != CURLM_OK && !m_bDone) {
            m_bDone = true;
            m_result = CURLE_OUT_OF_MEMORY;
        }
        if (m_bDone || m_bHeaderComplete != bHeaderBefore || m_strPending.size() != pendingBefore) {
            return;
        }
        curl_multi_poll(m_pMulti, nullptr, 0, kPollMilliseconds, nullptr);
    }

    static size_t OnHeader(char* pBytes, size_t size, size_t count, void* pContext)
    {
        Request& request = *static_cast<Request*>(pContext);
        std::string strLine(pBytes, size * count);
        if (StartsWithNoCase(strLine, "HTTP/")) {
            request.m_strLocation.clear();
            request.m_replyLines.clear();
            request.m_strStatusLine = strLine.substr(0, strLine.find_last_not_of("\r\n") + 1);
        } else if (strLine == "\r\n" || strLine == "\n") {
            long status = 0;
            curl_easy_getinfo(request.m_pEasy, CURLINFO_RESPONSE_CODE, &status);
            // An interim (1xx) reply is followed by the real one.
            if (status >= 200) {
                request.m_bHeaderComplete = true;
                request.m_bDiscardBody = IsRedirectStatus(status) && !request.m_strLocation.empty();
            }
        } else {
            size_t end = strLine.find_last_not_of("\r\n");
            request.m_replyLines.push_back(end == std::string::npos ? std::string() : strLine.substr(0, end + 1));
        }
        if (StartsWithNoCase(strLine, "Location:")) {
            size_t first = strLine.find_first_not_of(" \t", 9);
            size_t last = strLine.find_last_not_of(" \t\r\n");
            request.m_strLocation = first == std::string::npos || last < first ? std::string()
                                                                                : strLine.substr(first, last - first + 1);
        }
        return size * count;
    }

    static size_t OnBody(char* pBytes, size_t size, size_t count, void* pContext)
    {
        Request& request = *static_cast<Request*>(pContext);
        if (!request.m_bDiscardBody) {
            request.m_strPending.append(pBytes, size * count);
        }
        return size * count;
    }

    std::mutex m_mutex;
    CURLM* m_pMulti = nullptr;
    CURL* m_pEasy = nullptr;
    curl_slist* m_pHeaders = nullptr;
    bool m_bAdded = false;
    bool m_bHeaderComplete = false;
    bool m_bDiscardBody = false;
    void RemoveContentEncoding()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_replyLines.begin(); it != m_replyLines.end();) {
            it = StartsWithNoCase(*it, "Content-Encoding:") ? m_replyLines.erase(it) : it + 1;
        }
    }

    std::string m_strLocation;
    std::string m_strStatusLine;  // of the last reply header
    std::vector<std::string> m_replyLines;  // the fields of the last reply header
    bool m_bDecoding = false;
    std::string m_strPending;
    size_t m_pendingOffset = 0;
    bool m_bDone = false;
    CURLcode m_result = CURLE_OK;
    long m_osErrno = 0;
};

template <class T>
std::shared_ptr<T> FindHandle(HINTERNET hInternet, HandleKind kind)
{
    std::shared_ptr<InternetHandle> handle = Handles().Find(hInternet);
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (handle->Kind() != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(handle);
}

}  // namespace

HINTERNET WINAPI InternetOpenA(LPCSTR lpszAgent, DWORD dwAccessType, LPCSTR lpszProxy, LPCSTR lpszProxyBypass,
                               DWORD dwFlags)
{
    (void)dwFlags;
    InitCurlOnce();
    auto session = std::make_shared<Session>();
    session->m_strAgent = lpszAgent != nullptr ? lpszAgent : "";
    session->m_dwAccessType = dwAccessType;
    session->m_strProxy = lpszProxy != nullptr ? lpszProxy : "";
    session->m_strProxyBypass = lpszProxyBypass != nullptr ? lpszProxyBypass : "";
    return Handles().Add(session);
}

HINTERNET WINAPI InternetOpenUrlA(HINTERNET hInternet, LPCSTR lpszUrl, LPCSTR lpszHeaders, DWORD dwHeadersLength,
                                  DWORD dwFlags, DWORD_PTR dwContext)
{
    (void)dwFlags;
    (void)dwContext;
    std::shared_ptr<Session> session = FindHandle<Session>(hInternet, HandleKind::Session);
    if (session == nullptr) {
        return nullptr;
    }
    if (lpszUrl == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto request = std::make_shared<Request>();
    DWORD dwError = request->Open(*session, lpszUrl, SplitHeaderLines(lpszHeaders, dwHeadersLength));
    if (dwError != ERROR_SUCCESS) {
        SetLastError(dwError);
        return nullptr;
    }
    return Handles().Add(request);
}

BOOL WINAPI InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                             LPDWORD lpdwNumberOfBytesRead)
{
    if (lpdwNumberOfBytesRead == nullptr || (lpBuffer == nullptr && dwNumberOfBytesToRead != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<Request> request = FindHandle<Request>(hFile, HandleKind::Request);
    if (request == nullptr) {
        return FALSE;
    }
    if (dwNumberOfBytesToRead == 0) {
        *lpdwNumberOfBytesRead = 0;
        return TRUE;
    }
    return request->Read(lpBuffer, dwNumberOfBytesToRead, lpdwNumberOfBytesRead);
}

BOOL WINAPI InternetSetOptionA(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength)
{
    if (dwOption != INTERNET_OPTION_HTTP_DECODING) {
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return FALSE;
    }
    // Set on the session, as this program does; it then holds for every
    // request opened on it.
    std::shared_ptr<Session> session = FindHandle<Session>(hInternet, HandleKind::Session);
    if (session == nullptr) {
        return FALSE;
    }
    if (lpBuffer == nullptr || dwBufferLength != sizeof(BOOL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    session->m_bDecoding = *static_cast<const BOOL*>(lpBuffer) != FALSE;
    return TRUE;
}

BOOL WINAPI HttpQueryInfoA(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                           LPDWORD lpdwIndex)
{
    const char* pszName = nullptr;
    switch (dwInfoLevel) {
    case HTTP_QUERY_RAW_HEADERS_CRLF:
        break;
    case HTTP_QUERY_CONTENT_TYPE:
        pszName = "Content-Type";
        break;
    case HTTP_QUERY_CONTENT_LENGTH:
        pszName = "Content-Length";
        break;
    case HTTP_QUERY_CONTENT_ENCODING:
        pszName = "Content-Encoding";
        break;
    default:
        SetLastError(ERROR_HTTP_INVALID_QUERY_REQUEST);
        return FALSE;
    }
    if (lpdwBufferLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<Request> request = FindHandle<Request>(hRequest, HandleKind::Request);
    if (request == nullptr) {
        return FALSE;
    }
    DWORD index = lpdwIndex != nullptr ? *lpdwIndex : 0;
    std::string strValue;
    if (pszName == nullptr) {
        strValue = request->RawHeader();
    } else if (!request->QueryField(pszName, index, strValue)) {
        SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return FALSE;
    }
    if (lpBuffer == nullptr || *lpdwBufferLength <= strValue.size()) {
        *lpdwBufferLength = static_cast<DWORD>(strValue.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(lpBuffer, strValue.c_str(), strValue.size() + 1);
    *lpdwBufferLength = static_cast<DWORD>(strValue.size());
    if (lpdwIndex != nullptr) {
        *lpdwIndex = index + 1;
    }
    return TRUE;
}

BOOL WINAPI InternetCloseHandle(HINTERNET hInternet)
{
    if (Handles().Remove(hInternet) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
