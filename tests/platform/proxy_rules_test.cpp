#include "platform/proxy.h"
#include "platform/proxy/rules.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

namespace {

// Parse cases: the text, and the host and port it gives, or nullptr for
// "no proxy".
struct AddressCase {
    const char* text;
    const char* host;
    unsigned short port;
};

TEST(ProxyRules, CurlProxyVariableIsReadAsLibcurlReadsIt)
{
    const AddressCase cases[] = {
        {"http://127.0.0.1:3128", "127.0.0.1", 3128},
        {"127.0.0.1:3128", "127.0.0.1", 3128},
        {"HTTP://proxy.corp:8080/", "proxy.corp", 8080},
        {"proxy.corp", "proxy.corp", 1080},
        {"http://proxy.corp:/", nullptr, 0},
        {"http://user:secret@proxy.corp:3128", "proxy.corp", 3128},
        {"proxy.corp:3128/some/path?x#y", "proxy.corp", 3128},
        {"", nullptr, 0},
        {"http://", nullptr, 0},
        {":3128", nullptr, 0},
        {"socks5://proxy.corp:1080", nullptr, 0},
        {"https://proxy.corp:443", nullptr, 0},
        {"http://[::1]:3128", nullptr, 0},
        {"proxy.corp:0", nullptr, 0},
        {"proxy.corp:65536", nullptr, 0},
        {"proxy.corp:31x8", nullptr, 0},
        {"proxy corp:3128", nullptr, 0},
        {"proxy.corp:3128:1", nullptr, 0},
        {"http://user@:3128", nullptr, 0},
    };
    for (const AddressCase& c : cases) {
        ProxyServer proxy = {};
        bool bFound = ParseCurlProxy(c.text, proxy);
        EXPECT_EQ(bFound, c.host != nullptr) << c.text;
        if (bFound && c.host != nullptr) {
            EXPECT_STREQ(proxy.szHost, c.host) << c.text;
            EXPECT_EQ(proxy.nPort, c.port) << c.text;
        }
    }
    ProxyServer proxy = {};
    EXPECT_FALSE(ParseCurlProxy(nullptr, proxy));
    EXPECT_FALSE(ParseCurlProxy(("http://" + std::string(256, 'h') + ":80").c_str(), proxy));
    EXPECT_TRUE(ParseCurlProxy(("http://" + std::string(255, 'h') + ":80").c_str(), proxy));
}

struct MatchCase {
    const char* host;
    const char* list;
    bool matches;
};

TEST(ProxyRules, NoProxyListMatchesAsLibcurlMatches)
{
    const MatchCase cases[] = {
        {"updates.vendor.test", "*", true},
        {"updates.vendor.test", "vendor.test", true},
        {"updates.vendor.test", ".vendor.test", true},
        {"updates.vendor.test", "vendor.test.", true},
        {"updates.vendor.test.", "updates.vendor.test", true},
        {"UPDATES.Vendor.Test", "vendor.TEST", true},
        {"vendor.test", "vendor.test", true},
        {"updates.vendor.test", "other.test, vendor.test", true},
        {"updates.vendor.test", "other.test,,vendor.test", true},
        {"updates.vendor.test", "other.test vendor.test", true},
        {"notvendor.test", "vendor.test", false},
        {"vendor.test", "updates.vendor.test", false},
        {"updates.vendor.test", "*.vendor.test", false},
        {"updates.vendor.test", "other.test,*", false},
        {"updates.vendor.test", "", false},
        {"updates.vendor.test", nullptr, false},
        {"", "*", false},
        {"10.1.2.3", "10.1.2.3", true},
        {"10.1.2.3", "10.0.0.0/8", true},
        {"10.1.2.3", "10.1.2.0/24", true},
        {"10.1.3.3", "10.1.2.0/24", false},
        {"10.1.2.3", "10.1.2.4", false},
        {"10.1.2.3", "10.1.2.3/33", false},
        {"10.1.2.3", "2.3", false},
        // A part with a leading zero makes the entry no address.
        {"10.1.2.3", "010.1.2.3", false},
        {"10.1.2.3", "10.01.2.3", false},
        {"10.1.2.3", "010.0.0.0/8", false},
        {"10.0.2.3", "10.0.2.3", true},
        {"0.0.0.0", "0.0.0.0", true},
        {"host", "host", true},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(CurlNoProxyMatches(c.host, c.list), c.matches) << c.host << " in [" << (c.list ? c.list : "null") << "]";
}

struct ServerListCase {
    const char* list;
    const char* scheme;
    const char* host;
    unsigned short port;
};

TEST(ProxyRules, WinInetServerListGivesTheSchemesProxy)
{
    const ServerListCase cases[] = {
        {"127.0.0.1:3128", "http", "127.0.0.1", 3128},
        {"127.0.0.1:3128", "https", "127.0.0.1", 3128},
        {"proxy.corp", "http", "proxy.corp", 80},
        {"http://proxy.corp:8080/", "http", "proxy.corp", 8080},
        {"http=web.corp:8080;https=tls.corp:8443", "http", "web.corp", 8080},
        {"http=web.corp:8080;https=tls.corp:8443", "HTTPS", "tls.corp", 8443},
        {"ftp=ftp.corp:21 http=web.corp:81", "http", "web.corp", 81},
        {"any.corp:3128;http=web.corp:81", "http", "web.corp", 81},
        {"http=http://web.corp:81", "http", "web.corp", 81},
        {"http://web.corp:81/some/path", "http", "web.corp", 81},
        {"web.corp:8x/", "http", nullptr, 0},
        {"https=tls.corp:8443", "http", nullptr, 0},
        {"socks=socks.corp:1080", "http", nullptr, 0},
        {"http=socks://web.corp:81", "http", nullptr, 0},
        {"http=", "http", nullptr, 0},
        {"proxy.corp:99999", "http", nullptr, 0},
        {"", "http", nullptr, 0},
        {";;", "http", nullptr, 0},
    };
    for (const ServerListCase& c : cases) {
        ProxyServer proxy = {};
        bool bFound = SelectWinInetProxy(c.list, c.scheme, proxy);
        EXPECT_EQ(bFound, c.host != nullptr) << c.list << " for " << c.scheme;
        if (bFound && c.host != nullptr) {
            EXPECT_STREQ(proxy.szHost, c.host) << c.list;
            EXPECT_EQ(proxy.nPort, c.port) << c.list;
        }
    }
}

TEST(ProxyRules, WinInetBypassListTakesLocalAndPatterns)
{
    const MatchCase cases[] = {
        {"updates", "<local>", true},
        {"updates", "<LOCAL>", true},
        {"updates.vendor.test", "<local>", false},
        {"a.intra.test", "<local>;*.intra.test", true},
        {"A.Intra.TEST", "*.intra.test", true},
        {"intra.test", "*.intra.test", false},
        {"intra.test", "intra.test", true},
        {"www.intra.test", "intra.test", false},
        {"10.1.2.3", "10.*", true},
        {"updates.vendor.test", "*vendor*", true},
        {"updates.vendor.test", "other.test updates.vendor.test", true},
        {"updates.vendor.test", "*", true},
        {"updates.vendor.test", "*.intra.test;<local>", false},
        {"updates.vendor.test", "", false},
        {"updates.vendor.test", nullptr, false},
        {"", "<local>", false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(WinInetBypassMatches(c.host, c.list), c.matches) << c.host << " in [" << (c.list ? c.list : "null") << "]";
}

struct EnvironmentCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> variables;
    const char* scheme;
    const char* host;  // the proxy found, or nullptr
};

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

TEST(ProxyRules, EnvironmentNamesTheProxyLibcurlUses)
{
    const EnvironmentCase cases[] = {
        {"NoneSet", {}, "http", nullptr},
        {"Http", {{"http_proxy", "http://p.test:3128"}}, "http", "p.test"},
        {"UpperHttpIgnored", {{"HTTP_PROXY", "http://p.test:3128"}}, "http", nullptr},
        {"HttpsOwnVariable", {{"http_proxy", "h.test:1"}, {"https_proxy", "s.test:2"}}, "https", "s.test"},
        {"UpperHttps", {{"HTTPS_PROXY", "s.test:2"}}, "https", "s.test"},
        {"AllProxy", {{"all_proxy", "a.test:3"}}, "http", "a.test"},
        {"UpperAllProxy", {{"ALL_PROXY", "a.test:3"}}, "https", "a.test"},
        {"EmptyIsUnset", {{"http_proxy", ""}, {"all_proxy", "a.test:3"}}, "http", "a.test"},
        {"EmptyBypassIsUnset", {{"http_proxy", "p.test:3128"}, {"no_proxy", ""}, {"NO_PROXY", "*"}}, "http", nullptr},
        {"Bypassed", {{"http_proxy", "p.test:3128"}, {"no_proxy", "vendor.test"}}, "http", nullptr},
        {"UpperBypass", {{"http_proxy", "p.test:3128"}, {"NO_PROXY", "*"}}, "http", nullptr},
        {"LowerBypassWins", {{"http_proxy", "p.test:3128"}, {"no_proxy", "x.test"}, {"NO_PROXY", "*"}}, "http",
         "p.test"},
        {"Malformed", {{"http_proxy", "http://p.test:port"}}, "http", nullptr},
        {"OtherScheme", {{"all_proxy", "a.test:3"}}, "ftp", nullptr},
    };
    for (const EnvironmentCase& c : cases) {
        for (const char* pszName : kProxyVariables)
            unsetenv(pszName);
        for (const auto& variable : c.variables)
            setenv(variable.first, variable.second, 1);
        ProxyServer proxy = {};
        bool bFound = FindProxyForHost(c.scheme, "updates.vendor.test", proxy);
        EXPECT_EQ(bFound, c.host != nullptr) << c.name;
        if (bFound && c.host != nullptr) {
            EXPECT_STREQ(proxy.szHost, c.host) << c.name;
        }
    }
    for (const char* pszName : kProxyVariables)
        unsetenv(pszName);
}

}  // namespace
