// AfxParseURL: the parts of an absolute URL, after the system's canonicaliser
// (browser mode) has cleaned it up.
#pragma once

#include "platform/system.h"
#include "text.h"

#define AFX_INET_SERVICE_FTP 1
#define AFX_INET_SERVICE_GOPHER 2
#define AFX_INET_SERVICE_HTTP 3
#define AFX_INET_SERVICE_UNK 0x1000
#define AFX_INET_SERVICE_FILE (AFX_INET_SERVICE_UNK + 1)
#define AFX_INET_SERVICE_HTTPS (AFX_INET_SERVICE_UNK + 6)

// On success: the service type, the server name (without user, password or
// port), the object (path and query; "/" when both are empty) and the port
// (the scheme's default when none is named). On failure FALSE, the service
// type AFX_INET_SERVICE_UNK and empty server and object; the port is left as
// it was.
BOOL AfxParseURL(LPCSTR pstrURL, DWORD& dwServiceType, CString& strServer, CString& strObject,
                 INTERNET_PORT& nPort);
