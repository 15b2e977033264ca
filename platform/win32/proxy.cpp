#include "platform/proxy.h"

#include "platform/proxy/rules.h"
#include "platform/system.h"

namespace {

// The per-user settings, read once: a query costs milliseconds under Wine,
// and a run makes two requests per file. They are the settings the check's
// session took when it opened, so they stay the run's settings.
struct ProxySettings {
    bool bManual;  // a proxy set by hand; an automatic configuration alone is not followed
    LPSTR pszServers;  // GlobalAlloc'ed by WinInet, kept for the process
    LPSTR pszBypass;
};

ProxySettings g_settings;
LONG volatile g_nSettingsState = 0;  // 0: not read, 1: being read, 2: read

void ReadSettings(ProxySettings& settings)
{
    ZeroMemory(&settings, sizeof settings);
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
        return;
    settings.bManual = (options[0].Value.dwValue & PROXY_TYPE_PROXY) != 0;
    settings.pszServers = options[1].Value.pszValue;
    settings.pszBypass = options[2].Value.pszValue;
}

const ProxySettings& Settings()
{
    if (InterlockedCompareExchange(&g_nSettingsState, 1, 0) == 0) {
        ReadSettings(g_settings);
        InterlockedExchange(&g_nSettingsState, 2);
    }
    while (InterlockedCompareExchange(&g_nSettingsState, 2, 2) != 2)
        Sleep(1);
    return g_settings;
}

}  // namespace

bool FindProxyForHost(const char* pszScheme, const char* pszHost, ProxyServer& proxy)
{
    if (pszScheme == nullptr || pszHost == nullptr)
        return false;
    const ProxySettings& settings = Settings();
    return settings.bManual && settings.pszServers != NULL && !WinInetBypassMatches(pszHost, settings.pszBypass) &&
           SelectWinInetProxy(settings.pszServers, pszScheme, proxy);
}
