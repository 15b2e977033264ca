/*
 * Checks the URL functions of the platform layer, which need no server: InternetCanonicalizeUrlA
 * rewrites a URL into a buffer, and InternetCrackUrlA splits one into parts. Tables of URLs cover
 * the accepted and refused forms. Separate tests cover the size protocol, in which a length field
 * goes in as the room available and comes back as the length written, or as the size needed when
 * the room was too small.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The error is compared only for refused URLs; accepted ones carry 0 there as filler.
struct CanonicalCase {
    const char* url;
    const char* canonical;  // nullptr: refused
    DWORD error;
};

TEST(CanonicalizeUrl, EscapesInnerBlanksDropsOuterOnesAndKeepsTheRest)
{
    // Existing escapes such as %41 and bytes above 0x7F pass through unchanged. Dot segments are
    // resolved in the path, so "/a/../b/./c" becomes "/b/c", but not behind the question mark,
    // where "/../x" stays. A URL without a path gets "/".
    const CanonicalCase cases[] = {
        {"http://h.test/down/update.asp?ver=1 2", "http://h.test/down/update.asp?ver=1%202", 0},
        {"http://h.test/a b/c.exe", "http://h.test/a%20b/c.exe", 0},
        {"http://h.test/down/update.asp?ver=1.0  ", "http://h.test/down/update.asp?ver=1.0", 0},
        {"  http://h.test/x", "http://h.test/x", 0},
        {"http://h.test/%41%2f?q=%7e&r=/../x", "http://h.test/%41%2f?q=%7e&r=/../x", 0},
        {"http://h.test/u?ver=\xb0\xe6\xb1\xbe", "http://h.test/u?ver=\xb0\xe6\xb1\xbe", 0},
        {"http://h.test", "http://h.test/", 0},
        {"http://h.test:8080/x", "http://h.test:8080/x", 0},
        {"http://h.test/a/../b/./c", "http://h.test/b/c", 0},
        {"http://", nullptr, ERROR_INTERNET_INVALID_URL},
        {"no url", nullptr, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"", nullptr, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
    };
    for (const CanonicalCase& c : cases) {
        char buffer[INTERNET_MAX_URL_LENGTH];
        DWORD dwLength = sizeof buffer;
        BOOL bOk = InternetCanonicalizeUrlA(c.url, buffer, &dwLength, ICU_BROWSER_MODE);
        if (c.canonical == nullptr) {
            EXPECT_FALSE(bOk) << c.url;
            EXPECT_EQ(GetLastError(), c.error) << c.url;
            continue;
        }
        // Ends the test here, because the buffer holds nothing worth comparing after a failure.
        ASSERT_TRUE(bOk) << c.url << " error " << GetLastError();
        EXPECT_STREQ(buffer, c.canonical);
        EXPECT_EQ(dwLength, strlen(c.canonical)) << c.url;
    }
}

TEST(CanonicalizeUrl, ReportsTheNeededSizeWhenTheBufferIsShort)
{
    const char url[] = "http://h.test/a b";
    const std::string canonical = "http://h.test/a%20b";
    char buffer[64];
    memset(buffer, 'x', sizeof buffer);
    // The canonical form has 19 characters, three for the escaped blank, and needs 20 bytes with
    // its zero. The failed call must report 20 and leave the buffer untouched; that same value
    // then serves as the size for the second call, which succeeds.
    DWORD dwLength = static_cast<DWORD>(canonical.size());  // no room for the zero
    EXPECT_FALSE(InternetCanonicalizeUrlA(url, buffer, &dwLength, ICU_BROWSER_MODE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(dwLength, canonical.size() + 1);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_TRUE(InternetCanonicalizeUrlA(url, buffer, &dwLength, ICU_BROWSER_MODE));
    EXPECT_EQ(std::string(buffer), canonical);
}

struct CrackCase {
    const char* url;
    INTERNET_SCHEME scheme;
    const char* schemeText;
    const char* host;
    INTERNET_PORT port;
    const char* user;
    const char* password;
    const char* path;
    const char* extra;
};

// The parts lie inside the URL and have no zero of their own, so the length decides where each one
// ends. A null pointer counts as an empty part.
std::string Part(LPCSTR pointer, DWORD length)
{
    return pointer == nullptr ? std::string() : std::string(pointer, length);
}

// Asked for with no buffer, every part points into the caller's URL.
TEST(CrackUrl, PointsEveryPartIntoTheGivenUrl)
{
    // A missing port is filled in from the scheme: 80, 443 or 21. The text is not changed: "HTTP"
    // and "H.Test" keep their case, "%20" stays escaped, a missing path stays empty and "#f"
    // remains with the query.
    const CrackCase cases[] = {
        {"http://h.test/down/update.asp?ver=1.0", INTERNET_SCHEME_HTTP, "http", "h.test", 80, "", "",
         "/down/update.asp", "?ver=1.0"},
        {"https://h.test/x", INTERNET_SCHEME_HTTPS, "https", "h.test", 443, "", "", "/x", ""},
        {"http://h.test:8080/a%20b", INTERNET_SCHEME_HTTP, "http", "h.test", 8080, "", "", "/a%20b", ""},
        {"HTTP://u:pw@H.Test/x?a#f", INTERNET_SCHEME_HTTP, "HTTP", "H.Test", 80, "u", "pw", "/x", "?a#f"},
        {"http://h.test", INTERNET_SCHEME_HTTP, "http", "h.test", 80, "", "", "", ""},
        {"ftp://h.test/pub/", INTERNET_SCHEME_FTP, "ftp", "h.test", 21, "", "", "/pub/", ""},
    };
    for (const CrackCase& c : cases) {
        URL_COMPONENTSA parts = {};
        parts.dwStructSize = sizeof parts;
        // A null pointer with a length other than 0 asks for a pointer into the URL. The value 1
        // is only that request; the call replaces it with the real length.
        parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength = 1;
        parts.dwPasswordLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
        ASSERT_TRUE(InternetCrackUrlA(c.url, 0, 0, &parts)) << c.url << " error " << GetLastError();
        EXPECT_EQ(parts.nScheme, c.scheme) << c.url;
        EXPECT_EQ(parts.nPort, c.port) << c.url;
        EXPECT_EQ(Part(parts.lpszScheme, parts.dwSchemeLength), c.schemeText) << c.url;
        EXPECT_EQ(Part(parts.lpszHostName, parts.dwHostNameLength), c.host) << c.url;
        EXPECT_EQ(Part(parts.lpszUserName, parts.dwUserNameLength), c.user) << c.url;
        EXPECT_EQ(Part(parts.lpszPassword, parts.dwPasswordLength), c.password) << c.url;
        EXPECT_EQ(Part(parts.lpszUrlPath, parts.dwUrlPathLength), c.path) << c.url;
        EXPECT_EQ(Part(parts.lpszExtraInfo, parts.dwExtraInfoLength), c.extra) << c.url;
        // Compares addresses, not text: the scheme has to start at the first byte of the caller's
        // string, which a copy would not do.
        EXPECT_EQ(parts.lpszScheme, c.url);
        EXPECT_EQ(parts.lpszHostName, strstr(c.url, c.host)) << c.url;
    }
}

// The toolkit's parser asks for copies of host and path only; the query then
// stays in the path.
TEST(CrackUrl, CopiesPartsAndKeepsTheQueryInThePathWhenNoExtraInfoIsAsked)
{
    char host[32];
    char path[64];
    // The extra info fields stay zero, which means the query was not asked for. It is therefore
    // left on the path, giving 16 + 8 = 24 characters.
    URL_COMPONENTSA parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    ASSERT_TRUE(InternetCrackUrlA("http://h.test:81/down/update.asp?ver=1.0", 0, 0, &parts));
    EXPECT_STREQ(host, "h.test");
    EXPECT_EQ(parts.dwHostNameLength, 6u);
    EXPECT_STREQ(path, "/down/update.asp?ver=1.0");
    EXPECT_EQ(parts.dwUrlPathLength, 24u);
    EXPECT_EQ(parts.nPort, 81);

    // The first call has overwritten both lengths, so they are set anew. "h.test" takes 6
    // characters and needs 7 with its zero.
    parts.dwHostNameLength = 6;  // no room for the zero
    parts.dwUrlPathLength = sizeof path;
    EXPECT_FALSE(InternetCrackUrlA("http://h.test/x", 0, 0, &parts));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(parts.dwHostNameLength, 7u);
}

TEST(CrackUrl, RefusesWhatIsNoUrl)
{
    // A blank in the host and a port above 65535 make the URL invalid, while an unknown or missing
    // scheme has its own code.
    const struct {
        const char* url;
        DWORD error;
    } cases[] = {
        {"http://", ERROR_INTERNET_INVALID_URL},
        {"http://bad host/", ERROR_INTERNET_INVALID_URL},
        {"http://h.test:99999/", ERROR_INTERNET_INVALID_URL},
        {"foo://h.test/", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"h.test/down", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
    };
    for (const auto& c : cases) {
        URL_COMPONENTSA parts = {};
        parts.dwStructSize = sizeof parts;
        parts.dwHostNameLength = 1;
        EXPECT_FALSE(InternetCrackUrlA(c.url, 0, 0, &parts)) << c.url;
        EXPECT_EQ(GetLastError(), c.error) << c.url;
    }
}

}  // namespace
