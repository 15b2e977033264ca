#include <string>

#include <gtest/gtest.h>

#include "platform/posix/seams.h"
#include "platform/toolkit/toolkit.h"

namespace {

struct UrlCase {
    const char* url;
    BOOL bResult;
    DWORD dwServiceType;
    const char* server;
    const char* object;
    INTERNET_PORT nPort;
};

const UrlCase kUrlCases[] = {
    {"http://update.example/down/update.asp?ver=2.1", TRUE, AFX_INET_SERVICE_HTTP, "update.example",
     "/down/update.asp?ver=2.1", 80},
    {"http://update.example:8080/a.exe", TRUE, AFX_INET_SERVICE_HTTP, "update.example", "/a.exe", 8080},
    {"http://update.example", TRUE, AFX_INET_SERVICE_HTTP, "update.example", "/", 80},
    {"https://update.example/x", TRUE, AFX_INET_SERVICE_HTTPS, "update.example", "/x", 443},
    {"http://user:pw@update.example/x", TRUE, AFX_INET_SERVICE_HTTP, "update.example", "/x", 80},
    {"not a url", FALSE, AFX_INET_SERVICE_UNK, "", "", 7},
};

class ParseUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ParseUrl, SplitsCanonicalUrl)
{
    const UrlCase& c = GetParam();
    DWORD dwServiceType = 0;
    CString strServer("stale");
    CString strObject("stale");
    INTERNET_PORT nPort = 7;
    EXPECT_EQ(AfxParseURL(c.url, dwServiceType, strServer, strObject, nPort), c.bResult);
    EXPECT_EQ(dwServiceType, c.dwServiceType);
    EXPECT_EQ(std::string(strServer), c.server);
    EXPECT_EQ(std::string(strObject), c.object);
    EXPECT_EQ(nPort, c.nPort);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseUrl, ::testing::ValuesIn(kUrlCases));

// Under Wine the narrow canonicaliser hands back a URL with double-byte
// characters cut and unterminated; the object must still be the whole name.
TEST(ParseUrl, KeepsDoubleByteNamesWholeWhenTheCanonicalizerCountsCharacters)
{
    const char* const kObjects[] = {
        "/down/\xCB\xB5\xC3\xF7.txt",           // two characters of two bytes each
        "/down/\x81\x5C.bin",                    // a second byte that looks like a backslash
        "/down/\xD4\xC4.plus.txt?ver=\xCB\xB5",  // in the query as well
        "/down/readme.txt",
    };
    TolvaneSetUrlCanonicalizerCountsCharacters(true);
    for (const char* pszObject : kObjects) {
        DWORD dwServiceType = 0;
        CString strServer, strObject;
        INTERNET_PORT nPort = 0;
        std::string strUrl = std::string("http://update.example") + pszObject;
        EXPECT_TRUE(AfxParseURL(strUrl.c_str(), dwServiceType, strServer, strObject, nPort)) << pszObject;
        EXPECT_EQ(std::string(strServer), "update.example");
        EXPECT_EQ(std::string(strObject), pszObject);
    }
    TolvaneSetUrlCanonicalizerCountsCharacters(false);
}

}  // namespace
