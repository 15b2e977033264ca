// The text rules behind FindProxyForHost, shared by both builds and tested
// on their own. They work on the caller's zero-terminated texts, allocate
// nothing and never read past a terminator; a null text counts as empty.
#pragma once

#include "platform/proxy.h"

// libcurl's reading of a proxy variable: "[http://][user[:password]@]host[:port][/...]",
// the port 1080 when none is given. Any other scheme, an empty host or an
// IPv6 literal (the socket client speaks IPv4 only), a bad or empty port or
// stray bytes give false.
bool ParseCurlProxy(const char* pszText, ProxyServer& proxy);

// libcurl's no_proxy rule: "*" alone matches every host; otherwise entries
// separated by commas and blanks, each matching the host itself or any name
// below it (a leading and a trailing dot ignored, letter case ignored). A
// dotted IPv4 host is compared with entries as addresses, "/bits" allowed.
bool CurlNoProxyMatches(const char* pszHost, const char* pszList);

// WinInet's proxy server list: entries separated by ';' or blanks, either
// "scheme=address" for one scheme or a bare address for all. The entry for
// the scheme wins over a bare one. An address is "[http://]host[:port][/...]",
// the port 80 when none is given.
bool SelectWinInetProxy(const char* pszList, const char* pszScheme, ProxyServer& proxy);

// WinInet's bypass list: entries separated by ';' or blanks; "<local>"
// matches every host name without a dot, any other entry is a pattern in
// which '*' stands for any run of characters, letter case ignored.
bool WinInetBypassMatches(const char* pszHost, const char* pszList);
