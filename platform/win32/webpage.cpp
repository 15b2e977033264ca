// The page fetch over WinInet, with the session's preconfigured (per-user)
// proxy settings, the socket client's time-outs, a deadline for the whole
// fetch and its defaults for everything else.
#include "platform/webpage.h"

#include "platform/system.h"
#include "platform/toolkit/textrules.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

namespace {

// The socket client's bound for each connect, send and receive.
const DWORD kTimeoutMs = 10000;
// Whatever the network does (a peer sending a byte now and then, a proxy
// whose answer never ends, a chain of redirections the session keeps
// following), the fetch ends here, failed. A page of at most 1 MiB comes in
// far less time over any link the updater is used on.
const DWORD kFetchDeadlineMs = 60000;
// More hops than any real server needs. The session itself has no bound:
// a proxy that answers CONNECT with a redirection sends it round for ever.
const LONG kMaxRedirections = 10;

// Ends a fetch from outside: once the deadline has passed, or the status
// callback has met a redirection that must not be followed, the watchdog
// thread closes the session, which fails every call blocked in it.
class FetchWatchdog {
public:
    FetchWatchdog(HINTERNET hSession, bool bSecure) : m_hSession(hSession), m_bSecure(bSecure) {}

    bool Start()
    {
        m_hWake = CreateEventA(NULL, TRUE, FALSE, NULL);
        if (m_hWake == NULL)
            return false;
        DWORD dwThreadId = 0;
        m_hThread = CreateThread(NULL, 0, &FetchWatchdog::Watch, this, 0, &dwThreadId);
        return m_hThread != NULL;
    }

    // Closes the session unless the watchdog already has; waits for the
    // watchdog to end.
    void Stop()
    {
        if (m_hThread != NULL) {
            m_bFinished = true;
            SetEvent(m_hWake);
            WaitForSingleObject(m_hThread, INFINITE);
            CloseHandle(m_hThread);
        }
        if (m_hWake != NULL)
            CloseHandle(m_hWake);
        if (InterlockedExchange(&m_nClosed, 1) == 0)
            InternetCloseHandle(m_hSession);
    }

    bool GaveUp() const { return m_bGaveUp; }

    // An https page is never asked for again in the clear, and a chain of
    // redirections ends at the bound.
    static void CALLBACK OnStatus(HINTERNET, DWORD_PTR dwContext, DWORD dwStatus, LPVOID pInfo, DWORD)
    {
        if (dwStatus != INTERNET_STATUS_REDIRECT)
            return;
        FetchWatchdog& watchdog = *reinterpret_cast<FetchWatchdog*>(dwContext);
        const char* pszTarget = static_cast<const char*>(pInfo);
        bool bDowngrade = watchdog.m_bSecure && (pszTarget == NULL || _strnicmp(pszTarget, "https:", 6) != 0);
        if (bDowngrade || ++watchdog.m_nRedirections > kMaxRedirections) {
            watchdog.m_bGaveUp = true;
            SetEvent(watchdog.m_hWake);
        }
    }

private:
    static DWORD WINAPI Watch(LPVOID pContext)
    {
        FetchWatchdog& watchdog = *static_cast<FetchWatchdog*>(pContext);
        WaitForSingleObject(watchdog.m_hWake, kFetchDeadlineMs);
        if (!watchdog.m_bFinished) {
            watchdog.m_bGaveUp = true;
            if (InterlockedExchange(&watchdog.m_nClosed, 1) == 0)
                InternetCloseHandle(watchdog.m_hSession);
        }
        return 0;
    }

    HINTERNET m_hSession;
    bool m_bSecure;
    HANDLE m_hWake = NULL;
    HANDLE m_hThread = NULL;
    volatile LONG m_nClosed = 0;
    volatile bool m_bFinished = false;
    volatile bool m_bGaveUp = false;
    LONG m_nRedirections = 0;
};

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

bool ReadBody(HINTERNET hFile, WebPageSink& sink)
{
    char buffer[4096];
    for (;;) {
        DWORD dwRead = 0;
        if (!InternetReadFile(hFile, buffer, sizeof buffer, &dwRead))
            return false;
        if (dwRead == 0)
            return true;
        if (!sink.Receive(buffer, dwRead))
            return false;
    }
}

}  // namespace

bool FetchWebPage(const char* pszAgent, const char* pszUrl, const char* pszHeaders, WebPageSink& sink)
{
    HINTERNET hSession = InternetOpenA(pszAgent, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    if (hSession == NULL)
        return false;
    // The request may ask for gzip and deflate, so the session must decode
    // them; a system without that option leaves the field, refused below.
    BOOL bDecoding = TRUE;
    InternetSetOptionA(hSession, INTERNET_OPTION_HTTP_DECODING, &bDecoding, sizeof bDecoding);
    SetTimeouts(hSession);
    FetchWatchdog watchdog(hSession, _strnicmp(pszUrl, "https:", 6) == 0);
    if (!watchdog.Start() || InternetSetStatusCallbackA(hSession, &FetchWatchdog::OnStatus) ==
                                 INTERNET_INVALID_STATUS_CALLBACK) {
        watchdog.Stop();
        return false;
    }
    bool bFetched = false;
    HINTERNET hFile = InternetOpenUrlA(hSession, pszUrl, pszHeaders, static_cast<DWORD>(strlen(pszHeaders)),
                                       INTERNET_FLAG_TRANSFER_ASCII, reinterpret_cast<DWORD_PTR>(&watchdog));
    if (hFile != NULL) {
        bFetched = !watchdog.GaveUp() && HasPlainBody(hFile) && ReadBody(hFile, sink) && !watchdog.GaveUp();
        InternetCloseHandle(hFile);
    }
    watchdog.Stop();
    return bFetched;
}
