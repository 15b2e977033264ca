/*
 * Reads proxy settings in two notations, curl's and WinInet's, and decides whether a host is
 * exempt from them. ParseCurlProxy and SelectWinInetProxy each strip their text down to
 * "host[:port]", put their default port into the result and leave the rest to ParseHostAndPort.
 * CurlNoProxyMatches and WinInetBypassMatches walk a bypass list until an entry fits the host.
 * Texts are read in place as pointer and length, and no state is kept between calls. The result
 * counts only when a parser returns true, since the port may have been written before a failure.
 */
#include "platform/proxy/rules.h"

#include "platform/toolkit/textrules.h"

#include <string.h>

namespace {

// Colons and brackets are not among them, so a proxy given as an IPv6 address is refused.
bool IsHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// A port of one to five digits, 1..65535.
bool ParsePort(const char* pszText, size_t nLength, unsigned short& nPort)
{
    long long llValue = 0;
    if (!ParseBoundedDecimal(pszText, static_cast<int>(nLength), 5, 65535, &llValue) || llValue == 0)
        return false;
    nPort = static_cast<unsigned short>(llValue);
    return true;
}

// "host[:port]" exactly, into the proxy; the port stays as given when none
// is named.
bool ParseHostAndPort(const char* pszText, size_t nLength, ProxyServer& proxy)
{
    size_t nHost = 0;
    while (nHost < nLength && pszText[nHost] != ':') {
        if (!IsHostChar(pszText[nHost]))
            return false;
        ++nHost;
    }
    // At most 255 characters, which leaves room for the terminator. The host is copied only after
    // the port has been accepted.
    if (nHost == 0 || nHost >= kProxyHostSize)
        return false;
    if (nHost < nLength && !ParsePort(pszText + nHost + 1, nLength - nHost - 1, proxy.nPort))
        return false;
    memcpy(proxy.szHost, pszText, nHost);
    proxy.szHost[nHost] = '\0';
    return true;
}

// Skips "scheme://" when there is one; false when its scheme is not http.
bool SkipHttpScheme(const char*& pszText)
{
    const char* pszMark = strstr(pszText, "://");
    if (pszMark == nullptr)
        return true;
    if (!EqualsNoCase(pszText, static_cast<size_t>(pszMark - pszText), "http"))
        return false;
    pszText = pszMark + 3;
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Four decimal parts of 0..255, as inet_pton takes them: a part with a
// leading zero ("010") makes the text no address, since other readers take
// such a part as octal.
bool ParseIpv4(const char* pszText, size_t nLength, unsigned long& nAddress)
{
    nAddress = 0;
    size_t nPos = 0;
    for (int nPart = 0; nPart < 4; ++nPart) {
        if (nPart > 0) {
            if (nPos >= nLength || pszText[nPos] != '.')
                return false;
            ++nPos;
        }
        size_t nStart = nPos;
        unsigned long nValue = 0;
        // Stops after three digits, so a fourth one fails at the next dot or at the final length
        // check, and the value cannot overflow.
        while (nPos < nLength && pszText[nPos] >= '0' && pszText[nPos] <= '9' && nPos - nStart < 3) {
            nValue = nValue * 10 + static_cast<unsigned long>(pszText[nPos] - '0');
            ++nPos;
        }
        if (nPos == nStart || nValue > 255 || (pszText[nStart] == '0' && nPos - nStart > 1))
            return false;
        nAddress = (nAddress << 8) | nValue;
    }
    return nPos == nLength;
}

bool NoProxyEntryMatchesAddress(unsigned long nAddress, const char* pszEntry, size_t nLength)
{
    const char* pszSlash = static_cast<const char*>(memchr(pszEntry, '/', nLength));
    size_t nAddressLength = pszSlash != nullptr ? static_cast<size_t>(pszSlash - pszEntry) : nLength;
    unsigned long nBits = 0;
    if (pszSlash != nullptr) {
        // Reading stops once the value exceeds 32, so a long run of digits cannot wrap round to a
        // valid length.
        for (const char* p = pszSlash + 1; p < pszEntry + nLength && *p >= '0' && *p <= '9' && nBits <= 32; ++p)
            nBits = nBits * 10 + static_cast<unsigned long>(*p - '0');
    }
    unsigned long nNetwork = 0;
    if (nBits > 32 || !ParseIpv4(pszEntry, nAddressLength, nNetwork))
        return false;
    // An entry without a slash leaves the count at 0 and must equal the address; "/0" is treated
    // the same way and does not match every address.
    if (nBits == 0 || nBits == 32)
        return nAddress == nNetwork;
    // For 8 bits the mask is 0xFF000000, so only the first of the four parts has to agree. The
    // last AND drops the higher bits where unsigned long has 64. A count of 0 never gets here, as
    // shifting a 32-bit value by 32 is undefined.
    unsigned long nMask = (0xFFFFFFFFUL << (32 - nBits)) & 0xFFFFFFFFUL;
    return ((nAddress ^ nNetwork) & nMask) == 0;
}

bool NoProxyEntryMatchesName(const char* pszHost, size_t nHost, const char* pszEntry, size_t nLength)
{
    // One dot at the end and one at the start are dropped, so ".b.c." means the same as "b.c":
    // that name and the names below it. "a.b.c" matches, "xb.c" does not, since no dot stands
    // before the common part.
    if (nLength > 0 && pszEntry[nLength - 1] == '.')
        --nLength;
    if (nLength > 0 && pszEntry[0] == '.') {
        ++pszEntry;
        --nLength;
    }
    if (nLength == nHost)
        return EqualsNoCase(pszEntry, nLength, pszHost, nHost);
    // A name below the entry's domain: the part before it ends in a dot.
    return nLength < nHost && pszHost[nHost - nLength - 1] == '.' &&
           EqualsNoCase(pszEntry, nLength, pszHost + nHost - nLength, nLength);
}

// '*' stands for any run of characters, letter case ignored.
bool PatternMatches(const char* pszPattern, size_t nPattern, const char* pszText)
{
    size_t nText = strlen(pszText);
    size_t p = 0, t = 0, nStar = static_cast<size_t>(-1), nResume = 0;
    while (t < nText) {
        if (p < nPattern && pszPattern[p] == '*') {
            nStar = p++;
            nResume = t;
        } else if (p < nPattern && LowerAscii(pszPattern[p]) == LowerAscii(pszText[t])) {
            ++p;
            ++t;
        } else if (nStar != static_cast<size_t>(-1)) {
            // On a mismatch the latest '*' takes one more character and matching starts again
            // behind it. With "*b" and "abb", the first 'b' uses up the pattern too early, so the
            // star grows to "ab" and the last 'b' fits. Earlier stars need no second try.
            p = nStar + 1;
            t = ++nResume;
        } else {
            return false;
        }
    }
    // Stars left at the end stand for an empty run.
    while (p < nPattern && pszPattern[p] == '*')
        ++p;
    return p == nPattern;
}

bool IsWinInetSeparator(char c)
{
    return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Calls the visitor for each entry of a WinInet list until it returns true.
template <typename Visitor>
bool AnyWinInetEntry(const char* pszList, Visitor visit)
{
    const char* p = pszList;
    while (*p != '\0') {
        while (IsWinInetSeparator(*p))
            ++p;
        const char* pszEntry = p;
        while (*p != '\0' && !IsWinInetSeparator(*p))
            ++p;
        // The entry is not zero-terminated, so a visitor has to go by the length. The length is 0
        // only after separators at the end of the list.
        if (p > pszEntry && visit(pszEntry, static_cast<size_t>(p - pszEntry)))
            return true;
    }
    return false;
}

bool ParseWinInetAddress(const char* pszText, size_t nLength, ProxyServer& proxy)
{
    // The search is bounded by the length, because a string search would run on into the entries
    // that follow.
    for (size_t i = 0; i + 3 <= nLength; ++i) {
        if (memcmp(pszText + i, "://", 3) == 0) {
            if (!EqualsNoCase(pszText, i, "http"))
                return false;
            pszText += i + 3;
            nLength -= i + 3;
            break;
        }
    }
    // What follows the address, a path, is ignored, as the system's session
    // ignores it.
    const char* pszSlash = static_cast<const char*>(memchr(pszText, '/', nLength));
    if (pszSlash != nullptr)
        nLength = static_cast<size_t>(pszSlash - pszText);
    // Set first, since ParseHostAndPort overwrites the port only when the text names one.
    proxy.nPort = 80;
    return ParseHostAndPort(pszText, nLength, proxy);
}

}  // namespace

bool ParseCurlProxy(const char* pszText, ProxyServer& proxy)
{
    if (pszText == nullptr || !SkipHttpScheme(pszText))
        return false;
    size_t nAuthority = strcspn(pszText, "/?#");
    // Credentials are not sent: a proxy that wants them refuses the request.
    const char* pszAt = nullptr;
    // The last '@' counts, so a password may contain one: "u:p@q@gate:3128" leaves "gate:3128".
    for (const char* p = pszText; p < pszText + nAuthority; ++p) {
        if (*p == '@')
            pszAt = p;
    }
    if (pszAt != nullptr) {
        nAuthority -= static_cast<size_t>(pszAt + 1 - pszText);
        pszText = pszAt + 1;
    }
    proxy.nPort = 1080;
    return ParseHostAndPort(pszText, nAuthority, proxy);
}

bool CurlNoProxyMatches(const char* pszHost, const char* pszList)
{
    if (pszHost == nullptr || pszHost[0] == '\0' || pszList == nullptr || pszList[0] == '\0')
        return false;
    // The star works only as the whole list; within a longer list it is compared as an ordinary
    // name.
    if (strcmp(pszList, "*") == 0)
        return true;
    size_t nHost = strlen(pszHost);
    unsigned long nAddress = 0;
    // Decides how all entries are read: an address is compared with address entries only, a name
    // with name entries only.
    bool bAddress = ParseIpv4(pszHost, nHost, nAddress);
    if (!bAddress && pszHost[nHost - 1] == '.')
        --nHost;

    const char* p = pszList;
    while (*p != '\0') {
        while (IsBlank(*p))
            ++p;
        const char* pszEntry = p;
        while (*p != '\0' && !IsBlank(*p) && *p != ',')
            ++p;
        size_t nLength = static_cast<size_t>(p - pszEntry);
        if (nLength > 0) {
            bool bMatch = bAddress ? NoProxyEntryMatchesAddress(nAddress, pszEntry, nLength)
                                   : NoProxyEntryMatchesName(pszHost, nHost, pszEntry, nLength);
            if (bMatch)
                return true;
        }
        // Blanks and commas both separate entries. Each round consumes an entry or at least one
        // comma, so the loop reaches the end even with empty entries.
        while (IsBlank(*p))
            ++p;
        while (*p == ',')
            ++p;
    }
    return false;
}

bool SelectWinInetProxy(const char* pszList, const char* pszScheme, ProxyServer& proxy)
{
    if (pszList == nullptr || pszScheme == nullptr)
        return false;
    size_t nScheme = strlen(pszScheme);
    const char* pszChosen = nullptr;
    size_t nChosen = 0;
    AnyWinInetEntry(pszList, [&](const char* pszEntry, size_t nLength) {
        const char* pszEqual = static_cast<const char*>(memchr(pszEntry, '=', nLength));
        // An entry without '=' serves all schemes. The first one is remembered, but the search
        // goes on, since a later entry for the scheme takes precedence: "gate:80;https=sec:443"
        // gives "sec" for https and "gate" for http.
        if (pszEqual == nullptr) {
            if (pszChosen == nullptr) {
                pszChosen = pszEntry;
                nChosen = nLength;
            }
            return false;
        }
        if (!EqualsNoCase(pszEntry, static_cast<size_t>(pszEqual - pszEntry), pszScheme, nScheme))
            return false;
        // Replaces a general entry for good: if this one turns out malformed, the result is false
        // and the general one is not tried.
        pszChosen = pszEqual + 1;
        nChosen = nLength - static_cast<size_t>(pszEqual + 1 - pszEntry);
        return true;
    });
    return pszChosen != nullptr && ParseWinInetAddress(pszChosen, nChosen, proxy);
}

bool WinInetBypassMatches(const char* pszHost, const char* pszList)
{
    if (pszHost == nullptr || pszHost[0] == '\0' || pszList == nullptr)
        return false;
    return AnyWinInetEntry(pszList, [&](const char* pszEntry, size_t nLength) {
        if (EqualsNoCase(pszEntry, nLength, "<local>"))
            return strchr(pszHost, '.') == nullptr;
        // The pattern must cover the whole host, so without a '*' a domain does not include the
        // names below it, unlike in curl's list.
        return PatternMatches(pszEntry, nLength, pszHost);
    });
}
