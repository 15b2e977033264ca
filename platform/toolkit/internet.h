// The internet session of the toolkit, over the system's WinInet: a session,
// a URL opened on it, and reading the reply's body line by line.
#pragma once

#include "platform/system.h"
#include "errors.h"
#include "file.h"
#include "text.h"

// A stream read line by line. ReadString takes the bytes from the virtual
// Read through a buffer of its own, so any byte source can derive from it.
class CStdioFile : public CFile {
public:
    CStdioFile();
    ~CStdioFile() override;

    // The next line without its line feed (byte 0x0A); every other byte,
    // a carriage return before the line feed included, stays. A last line
    // without a line feed is still delivered. FALSE, with rString empty,
    // only when no byte of a new line is left. Errors of Read pass through.
    virtual BOOL ReadString(CString& rString);

private:
    enum { bufferSize = 4096 };
    char* m_pBuffer;
    UINT m_nBufferPos;
    UINT m_nBufferEnd;
};

// The body of a URL opened with CInternetSession::OpenURL. A failed read
// raises CInternetException. The handle is closed by Close or on destruction.
class CInternetFile : public CStdioFile {
public:
    CInternetFile(HINTERNET hFile, LPCSTR pstrURL, DWORD_PTR dwContext);
    ~CInternetFile() override;

    UINT Read(void* lpBuf, UINT nCount) override;
    // Not supported on a reply: raise CInternetException.
    void Write(const void* lpBuf, UINT nCount) override;
    void Close() override;
    void Abort() override;

    DWORD_PTR m_dwContext;
};

class CHttpFile : public CInternetFile {
public:
    CHttpFile(HINTERNET hFile, LPCSTR pstrURL, DWORD_PTR dwContext);

    // A field of the reply's header as text (HttpQueryInfo with an
    // HTTP_QUERY_ level). FALSE, with rString empty, when the reply has no
    // such field or the system refuses the query.
    BOOL QueryInfo(DWORD dwInfoLevel, CString& rString, LPDWORD lpdwIndex = NULL) const;
};

class CInternetSession {
public:
    // Opens the session; a NULL agent is the application title. Raises
    // CInternetException when the system refuses.
    explicit CInternetSession(LPCSTR pstrAgent = NULL, DWORD_PTR dwContext = 1,
                              DWORD dwAccessType = INTERNET_OPEN_TYPE_PRECONFIG, LPCSTR pstrProxyName = NULL,
                              LPCSTR pstrProxyBypass = NULL, DWORD dwFlags = 0);
    virtual ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // Sends the request and returns the reply, positioned at its body: a
    // CHttpFile for http and https URLs, a CInternetFile for the others. The
    // caller owns it (Close, then delete). Raises CInternetException with
    // the system's error when the URL cannot be opened.
    CStdioFile* OpenURL(LPCSTR pstrURL, DWORD_PTR dwContext = 1, DWORD dwFlags = INTERNET_FLAG_TRANSFER_ASCII,
                        LPCSTR pstrHeaders = NULL, DWORD dwHeadersLength = 0);
    virtual void Close();

    // Sets a DWORD-sized option (InternetSetOption) on the session; later
    // requests on it follow the option. FALSE when the system refuses it.
    BOOL SetOption(DWORD dwOption, DWORD dwValue);

    operator HINTERNET() const { return m_hSession; }
    DWORD_PTR GetContext() const { return m_dwContext; }

private:
    HINTERNET m_hSession;
    DWORD_PTR m_dwContext;
};
