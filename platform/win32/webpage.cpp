// The page fetch over WinInet, with the session's preconfigured (per-user)
// proxy settings, the socket client's time-outs, a deadline for the whole
// fetch and its defaults for everything else.
#include "platform/webpage.h"

#include "platform/system.h"
#include "platform/toolkit/runlog.h"
#include "platform/toolkit/textrules.h"
#include "platform/tls/policy.h"
#include "platform/win32/tlspolicy.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

namespace {

// The socket client's bound for each connect, send and receive.
const DWORD kTimeoutMs = 10000;
// Whatever the network does (a peer sending a byte now and then, a proxy
// whose answer never ends, a chain of redirections the session keeps
// following), the fetch ends here, failed: three receive time-outs. A
// manifest of a few KiB comes in well under a second, and even a page of the
// whole 1 MiB allowed in this time over any broadband link.
const DWORD kFetchDeadlineMs = 30000;
// More hops than any real server needs. Wine's session itself has no bound:
// a proxy that answers CONNECT with a redirection sends it round for ever.
const LONG kMaxRedirections = 10;

// A copy of the text on the heap; NULL when memory runs out.
char* CopyText(const char* pszText)
{
    size_t nSize = strlen(pszText) + 1;
    char* pszCopy = new (std::nothrow) char[nSize];
    if (pszCopy != NULL)
        memcpy(pszCopy, pszText, nSize);
    return pszCopy;
}

// One fetch, shared by the caller and the thread that runs it. A blocked
// call into the session cannot be ended from outside (Wine keeps a request
// that is closed under it running), so the caller waits for the thread
// only until the deadline, or until the status callback gives the fetch
// up, and then leaves it behind. A fetch left behind never reaches the
// caller's sink again, and its thread is parked at the session's next
// callback, so that it sends nothing more.
class FetchJob {
public:
    FetchJob(const char* pszAgent, const char* pszUrl, const char* pszHeaders, WebPageSink& sink)
        : m_pszAgent(CopyText(pszAgent)), m_pszUrl(CopyText(pszUrl)), m_pszHeaders(CopyText(pszHeaders)), m_sink(sink),
          m_bSecure(_strnicmp(pszUrl, "https:", 6) == 0)
    {
        InitializeCriticalSection(&m_lock);
    }

    // Runs the fetch on its own thread; the result once it has ended, false
    // once the deadline has passed or the fetch was given up.
    static bool Run(const char* pszAgent, const char* pszUrl, const char* pszHeaders, WebPageSink& sink);

private:
    ~FetchJob()
    {
        if (m_hWake != NULL)
            CloseHandle(m_hWake);
        if (m_hPark != NULL)
            CloseHandle(m_hPark);
        DeleteCriticalSection(&m_lock);
    }

    void Release()
    {
        if (InterlockedDecrement(&m_nReferences) == 0)
            delete this;
    }

    static DWORD WINAPI Fetch(LPVOID pContext);
    static void CALLBACK OnStatus(HINTERNET, DWORD_PTR dwContext, DWORD dwStatus, LPVOID pInfo, DWORD);
    bool FetchOnce();
    bool ReadBody(HINTERNET hFile);
    void GiveUp();

    // Copies of the caller's strings, which a thread left behind outlives;
    // the caller's sink, used only while the caller waits.
    std::unique_ptr<char[]> m_pszAgent;
    std::unique_ptr<char[]> m_pszUrl;
    std::unique_ptr<char[]> m_pszHeaders;
    WebPageSink& m_sink;
    bool m_bSecure;
    LONG m_nRedirections = 0;
    volatile LONG m_nReferences = 2;
    CRITICAL_SECTION m_lock;
    bool m_bLeft = false;  // the caller has stopped waiting
    bool m_bGaveUp = false;
    bool m_bFetched = false;
    HANDLE m_hWake = NULL;  // the fetch ended or was given up
    HANDLE m_hPark = NULL;  // never set: a thread left behind waits on it
};

bool FetchJob::Run(const char* pszAgent, const char* pszUrl, const char* pszHeaders, WebPageSink& sink)
{
    FetchJob* pJob = new (std::nothrow) FetchJob(pszAgent, pszUrl, pszHeaders, sink);
    if (pJob == NULL)
        return false;
    pJob->m_hWake = CreateEventA(NULL, TRUE, FALSE, NULL);
    pJob->m_hPark = CreateEventA(NULL, TRUE, FALSE, NULL);
    DWORD dwThreadId = 0;
    HANDLE hThread = pJob->m_hWake != NULL && pJob->m_hPark != NULL && pJob->m_pszAgent && pJob->m_pszUrl &&
                             pJob->m_pszHeaders
                         ? CreateThread(NULL, 0, &FetchJob::Fetch, pJob, 0, &dwThreadId)
                         : NULL;
    if (hThread == NULL) {
        pJob->m_nReferences = 1;
        pJob->Release();
        return false;
    }
    CloseHandle(hThread);
    WaitForSingleObject(pJob->m_hWake, kFetchDeadlineMs);
    EnterCriticalSection(&pJob->m_lock);
    pJob->m_bLeft = true;
    bool bFetched = pJob->m_bFetched && !pJob->m_bGaveUp;
    LeaveCriticalSection(&pJob->m_lock);
    pJob->Release();
    return bFetched;
}

DWORD WINAPI FetchJob::Fetch(LPVOID pContext)
{
    FetchJob& job = *static_cast<FetchJob*>(pContext);
    bool bFetched = job.FetchOnce();
    EnterCriticalSection(&job.m_lock);
    job.m_bFetched = bFetched;
    LeaveCriticalSection(&job.m_lock);
    SetEvent(job.m_hWake);
    job.Release();
    return 0;
}

void FetchJob::GiveUp()
{
    EnterCriticalSection(&m_lock);
    m_bGaveUp = true;
    LeaveCriticalSection(&m_lock);
    SetEvent(m_hWake);
}

// An https page is never asked for again in the clear, and a chain of
// redirections ends at the bound. A fetch that the caller no longer waits
// for goes no further.
void CALLBACK FetchJob::OnStatus(HINTERNET, DWORD_PTR dwContext, DWORD dwStatus, LPVOID pInfo, DWORD)
{
    FetchJob& job = *reinterpret_cast<FetchJob*>(dwContext);
    if (dwStatus == INTERNET_STATUS_REDIRECT) {
        const char* pszTarget = static_cast<const char*>(pInfo);
        bool bDowngrade = job.m_bSecure && (pszTarget == NULL || _strnicmp(pszTarget, "https:", 6) != 0);
        if (bDowngrade || ++job.m_nRedirections > kMaxRedirections)
            job.GiveUp();
    }
    EnterCriticalSection(&job.m_lock);
    bool bStop = job.m_bLeft || job.m_bGaveUp;
    LeaveCriticalSection(&job.m_lock);
    if (bStop)
        WaitForSingleObject(job.m_hPark, INFINITE);
}

void SetTimeouts(HINTERNET hSession)
{
    DWORD dwTimeout = kTimeoutMs;
    for (DWORD dwOption : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                           INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
                           INTERNET_OPTION_DATA_RECEIVE_TIMEOUT})
        InternetSetOptionA(hSession, dwOption, &dwTimeout, sizeof dwTimeout);
}

// A body is plain when the reply names no content coding, or identity. The
// session decodes gzip and deflate and then drops the field; a reply that
// still names a coding (one the session could not or would not decode) is
// compressed bytes. The field is looked for in the whole header as the
// session lists it: Wine's direct query of the field can answer with another
// field's value once the field has been dropped.
bool HasPlainBody(HINTERNET hFile)
{
    DWORD dwSize = 0;
    if (HttpQueryInfoA(hFile, HTTP_QUERY_RAW_HEADERS_CRLF, NULL, &dwSize, NULL) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || dwSize > 0x3FFFFFF)
        return false;
    // Wine counts the size in characters, where a double-byte one takes two
    // bytes, and its length on success can run past the text: the buffer is
    // made twice as large, and the terminator is trusted over the length.
    dwSize = dwSize * 2 + 2;
    std::unique_ptr<char[]> header(new (std::nothrow) char[dwSize + 1]());
    DWORD dwLength = dwSize;
    if (!header || !HttpQueryInfoA(hFile, HTTP_QUERY_RAW_HEADERS_CRLF, header.get(), &dwLength, NULL))
        return false;
    int nLength = static_cast<int>(strnlen(header.get(), dwSize));
    int nPos = 0;
    HeaderField field;
    while (NextHeaderField(header.get(), nLength, nPos, field)) {
        TrimBlanks(field.pName, field.nName);
        TrimBlanks(field.pValue, field.nValue);
        if (EqualsNoCase(field.pName, static_cast<size_t>(field.nName), "Content-Encoding") && field.nValue > 0 &&
            !EqualsNoCase(field.pValue, static_cast<size_t>(field.nValue), "identity"))
            return false;
    }
    return true;
}

// The URL's scheme and host; false when it cannot be read.
bool CrackSchemeAndHost(const char* pszUrl, INTERNET_SCHEME& scheme, char (&szHost)[256])
{
    URL_COMPONENTSA parts;
    memset(&parts, 0, sizeof parts);
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = szHost;
    parts.dwHostNameLength = sizeof szHost;
    if (!InternetCrackUrlA(pszUrl, 0, 0, &parts))
        return false;
    scheme = parts.nScheme;
    return true;
}

// The session matches an https host by its names only on some systems; an
// address is left to MeetsTlsPolicy, which matches it with the IP entries.
DWORD TlsPolicyFlags(const char* pszUrl)
{
    INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
    char szHost[256];
    unsigned char address[4];
    return CrackSchemeAndHost(pszUrl, scheme, szHost) && TlsHostAddress(szHost, address)
               ? INTERNET_FLAG_IGNORE_CERT_CN_INVALID
               : 0;
}

// The socket client's TLS policy, held to the server that the fetch ended
// at: the session has made the connection and checked the chain by its own
// rules, and leaves the rest to its caller. The whole check is made again on
// the chain the session got, the host's name among it, since a name check
// that TlsPolicyFlags turned off for an address must not be missing after a
// redirection to a name.
bool MeetsTlsPolicy(HINTERNET hFile)
{
    char szUrl[INTERNET_MAX_URL_LENGTH + 1];
    DWORD dwLength = sizeof szUrl - 1;
    INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
    char szHost[256];
    if (!InternetQueryOptionA(hFile, INTERNET_OPTION_URL, szUrl, &dwLength) || dwLength >= sizeof szUrl)
        return false;
    szUrl[dwLength] = '\0';
    if (!CrackSchemeAndHost(szUrl, scheme, szHost))
        return false;
    if (scheme != INTERNET_SCHEME_HTTPS)
        return true;
    PCCERT_CHAIN_CONTEXT pChain = NULL;
    dwLength = sizeof pChain;
    if (!InternetQueryOptionA(hFile, INTERNET_OPTION_SERVER_CERT_CHAIN_CONTEXT, &pChain, &dwLength) || pChain == NULL)
        return false;
    bool bMeets = ChainRefusal(pChain, szHost) == NULL;
    CertFreeCertificateChain(pChain);
    return bMeets;
}

}  // namespace

// Hands each block to the sink while the caller still waits for it.
bool FetchJob::ReadBody(HINTERNET hFile)
{
    char buffer[4096];
    for (;;) {
        DWORD dwRead = 0;
        if (!InternetReadFile(hFile, buffer, sizeof buffer, &dwRead))
            return false;
        if (dwRead == 0)
            return true;
        EnterCriticalSection(&m_lock);
        bool bTaken = !m_bLeft && !m_bGaveUp && m_sink.Receive(buffer, dwRead);
        LeaveCriticalSection(&m_lock);
        if (!bTaken)
            return false;
    }
}

bool FetchJob::FetchOnce()
{
    HINTERNET hSession = InternetOpenA(m_pszAgent.get(), INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    if (hSession == NULL)
        return false;
    // The request may ask for gzip and deflate, so the session must decode
    // them; a system without that option leaves the field, refused below.
    BOOL bDecoding = TRUE;
    InternetSetOptionA(hSession, INTERNET_OPTION_HTTP_DECODING, &bDecoding, sizeof bDecoding);
    SetTimeouts(hSession);
    bool bFetched = false;
    if (InternetSetStatusCallbackA(hSession, &FetchJob::OnStatus) != INTERNET_INVALID_STATUS_CALLBACK) {
        HINTERNET hFile = InternetOpenUrlA(hSession, m_pszUrl.get(), m_pszHeaders.get(),
                                           static_cast<DWORD>(strlen(m_pszHeaders.get())),
                                           INTERNET_FLAG_TRANSFER_ASCII | TlsPolicyFlags(m_pszUrl.get()),
                                           reinterpret_cast<DWORD_PTR>(this));
        if (hFile != NULL) {
            DWORD dwStatus = 0;
            DWORD dwSize = sizeof dwStatus;
            HttpQueryInfoA(hFile, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &dwStatus, &dwSize, NULL);
            bool bSecure = MeetsTlsPolicy(hFile);
            bool bPlain = bSecure && HasPlainBody(hFile);
            RunLog("check: status " + RunLogNumber(dwStatus) +
                   (!bSecure ? ", the server's certificate or protocol is refused" : bPlain ? "" : ", coded body refused"));
            bFetched = bPlain && ReadBody(hFile);
            InternetCloseHandle(hFile);
        } else {
            RunLog("check failed: " + RunLogError(GetLastError()));
        }
    }
    InternetCloseHandle(hSession);
    return bFetched;
}

bool FetchWebPage(const char* pszAgent, const char* pszUrl, const char* pszHeaders, WebPageSink& sink)
{
    return FetchJob::Run(pszAgent, pszUrl, pszHeaders, sink);
}
