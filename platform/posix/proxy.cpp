#include "platform/proxy.h"

#include "platform/proxy/rules.h"

#include <stdlib.h>
#include <strings.h>

namespace {

// libcurl takes an empty variable for an unset one.
const char* Variable(const char* pszName)
{
    const char* pszValue = getenv(pszName);
    return pszValue != nullptr && pszValue[0] != '\0' ? pszValue : nullptr;
}

const char* Variable(const char* pszLower, const char* pszUpper)
{
    const char* pszValue = Variable(pszLower);
    return pszValue != nullptr || pszUpper == nullptr ? pszValue : Variable(pszUpper);
}

// The variable libcurl takes for the scheme. It never reads HTTP_PROXY: in a
// CGI environment that variable comes from a request's Proxy header.
const char* ProxyVariable(const char* pszScheme)
{
    const char* pszValue = nullptr;
    if (strcasecmp(pszScheme, "http") == 0)
        pszValue = Variable("http_proxy", nullptr);
    else if (strcasecmp(pszScheme, "https") == 0)
        pszValue = Variable("https_proxy", "HTTPS_PROXY");
    else
        return nullptr;
    return pszValue != nullptr ? pszValue : Variable("all_proxy", "ALL_PROXY");
}

}  // namespace

bool FindProxyForHost(const char* pszScheme, const char* pszHost, ProxyServer& proxy)
{
    if (pszScheme == nullptr || pszHost == nullptr)
        return false;
    const char* pszSetting = ProxyVariable(pszScheme);
    if (pszSetting == nullptr)
        return false;
    if (CurlNoProxyMatches(pszHost, Variable("no_proxy", "NO_PROXY")))
        return false;
    return ParseCurlProxy(pszSetting, proxy);
}
