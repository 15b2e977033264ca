#include "platform/proxy.h"

#include "platform/proxy/rules.h"
#include "platform/system.h"

bool FindProxyForHost(const char* pszScheme, const char* pszHost, ProxyServer& proxy)
{
    if (pszScheme == nullptr || pszHost == nullptr)
        return false;
    // The per-user settings that a session opened with the preconfigured
    // access type uses; a null handle asks for them without a session.
    INTERNET_PER_CONN_OPTIONA options[3];
    ZeroMemory(options, sizeof options);
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    INTERNET_PER_CONN_OPTION_LISTA list;
    ZeroMemory(&list, sizeof list);
    list.dwSize = sizeof list;
    list.pszConnection = NULL;
    list.dwOptionCount = 3;
    list.pOptions = options;
    DWORD dwSize = sizeof list;
    if (!InternetQueryOptionA(NULL, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &dwSize))
        return false;

    LPSTR pszServers = options[1].Value.pszValue;
    LPSTR pszBypass = options[2].Value.pszValue;
    // Only a proxy set by hand counts: an automatic configuration alone is
    // not followed, and the request goes direct.
    bool bFound = (options[0].Value.dwValue & PROXY_TYPE_PROXY) != 0 && pszServers != NULL &&
                  !WinInetBypassMatches(pszHost, pszBypass) && SelectWinInetProxy(pszServers, pszScheme, proxy);
    if (pszServers != NULL)
        GlobalFree(pszServers);
    if (pszBypass != NULL)
        GlobalFree(pszBypass);
    return bFound;
}
