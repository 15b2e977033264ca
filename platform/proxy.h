// The proxy that the system's settings name for a request, so that the file
// transfers take the same route as the system's internet session: WinInet's
// per-connection settings on Windows, libcurl's environment variables
// elsewhere. Automatic configuration (a PAC script or WPAD) is not followed.
// Every function may be called from any thread.
#pragma once

#include <stddef.h>

const size_t kProxyHostSize = 256;

struct ProxyServer {
    char szHost[kProxyHostSize];  // a name or dotted IPv4 address, zero-terminated
    unsigned short nPort;
};

// Fills in the proxy for a request to the host over the scheme ("http" or
// "https", letter case ignored) and returns true. False, with the proxy
// undefined, when the request goes direct: no proxy is set for the scheme,
// the host is on the bypass list, or the setting cannot be read as a plain
// HTTP proxy (a malformed setting is never an error here).
bool FindProxyForHost(const char* pszScheme, const char* pszHost, ProxyServer& proxy);
