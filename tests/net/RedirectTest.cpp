// The redirection rule that the size probe and the download share: how a
// reference is resolved, and that both follow it alike.
#include "net/DownloadFile.h"
#include "net/ProbeSize.h"
#include "net/Redirect.h"

#include "tests/net/NetTestFiles.h"
#include "tests/support/ProgressWindow.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct ResolveCase {
    const char* name;
    const char* reference;
    const char* target;  // nullptr: not resolved
};

void PrintTo(const ResolveCase& c, std::ostream* os)
{
    *os << c.name;
}

class Resolve : public testing::TestWithParam<ResolveCase> {};

const char kBase[] = "http://h.test:8080/down/sub/Core.bin?v=1";

TEST_P(Resolve, NamesTheUrlSeenFromTheAskedOne)
{
    const ResolveCase& c = GetParam();
    CString target("untouched");
    BOOL bResolved = ResolveReference(kBase, c.reference, target);
    if (c.target == nullptr) {
        EXPECT_FALSE(bResolved);
    } else {
        ASSERT_TRUE(bResolved);
        EXPECT_STREQ(static_cast<LPCSTR>(target), c.target);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ResolveReference, Resolve,
    testing::Values(ResolveCase{"AbsolutePath", "/files/Core.bin", "http://h.test:8080/files/Core.bin"},
                    ResolveCase{"AbsolutePathWithQuery", "/f?x=1", "http://h.test:8080/f?x=1"},
                    ResolveCase{"SameFolder", "Skin.plus.txt", "http://h.test:8080/down/sub/Skin.plus.txt"},
                    ResolveCase{"DotSegments", "./a/../../b/./c.bin", "http://h.test:8080/down/b/c.bin"},
                    ResolveCase{"AboveTheRoot", "../../../../x", "http://h.test:8080/x"},
                    ResolveCase{"DotsInAnAbsolutePath", "/a/./b/../c", "http://h.test:8080/a/c"},
                    ResolveCase{"OnlyAQuery", "?v=2", "http://h.test:8080/down/sub/Core.bin?v=2"},
                    ResolveCase{"FragmentDropped", "/f#part", "http://h.test:8080/f"},
                    ResolveCase{"NetworkPath", "//other.test/a/../b", "http://other.test/b"},
                    ResolveCase{"DoubleByteName", "\xcb\xb5\xc3\xf7.txt",
                                "http://h.test:8080/down/sub/\xcb\xb5\xc3\xf7.txt"},
                    ResolveCase{"WithAScheme", "ftp://h.test/x", nullptr},
                    ResolveCase{"UpperCaseHttp", "HTTP://h.test/x", nullptr}),
    [](const testing::TestParamInfo<ResolveCase>& info) { return std::string(info.param.name); });

TEST(ResolveReference, NeedsAnAbsoluteBase)
{
    CString target;
    EXPECT_FALSE(ResolveReference("/down/a", "b", target));
    EXPECT_TRUE(ResolveReference("http://h.test", "b", target));
    EXPECT_STREQ(static_cast<LPCSTR>(target), "http://h.test/b");
}

struct FollowCase {
    const char* name;
    std::string status;
    std::string location;
    std::string secondRequestLine;  // empty: not followed
};

void PrintTo(const FollowCase& c, std::ostream* os)
{
    *os << c.name;
}

class RelativeRedirect : public testing::TestWithParam<FollowCase> {};

// The first connection redirects; every later one answers with the file.
// The probe and the download follow the same way.
TEST_P(RelativeRedirect, IsFollowedAlikeByTheProbeAndTheDownload)
{
    const FollowCase& c = GetParam();
    std::string address = TestAddress();
    std::string location = c.location;
    size_t self = location.find("SELF");
    if (self != std::string::npos)
        location.replace(self, 4, address);
    ServerScript redirect =
        ServerScript().Send("HTTP/1.1 " + c.status + "\r\nLocation: " + location + "\r\nContent-Length: 3\r\n\r\nabc");
    ServerScript file = ServerScript().Send("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n").SendBody(4000);
    bool bFollowed = !c.secondRequestLine.empty();
    {
        ScriptedServer server(address, {redirect, file});
        EXPECT_EQ(ProbeSize(CString(server.Url("/down/Core.bin").c_str())), bFollowed ? 4000 : 3);
        ASSERT_EQ(server.ConnectionCount(), bFollowed ? 2u : 1u);
        if (bFollowed) {
            EXPECT_EQ(server.Connections()[1].request.rfind(c.secondRequestLine + "\r\nHost:" + address + "\r\n", 0), 0u)
                << server.Connections()[1].request;
        }
    }
    {
        ScriptedServer server(address, {redirect, file});
        ProgressWindow progress;
        CTransferProgress* pState = new CTransferProgress;
        pState->m_hProgress = progress.Handle();
        pState->m_dwStartTick = GetTickCount();
        TemporaryFolder local;
        EXPECT_EQ(DownloadFile(CString(server.Url("/down/Core.bin").c_str()), &pState->m_nDownloaded,
                               CString(local.WindowsPath("Core.bin.upt").c_str()), pState),
                  bFollowed || c.status[0] == '2' ? 0 : -1);
        if (bFollowed) {
            EXPECT_EQ(ReadWholeFile(local.Path("Core.bin.upt")), PatternBytes(4000));
            ASSERT_EQ(server.ConnectionCount(), 2u);
            EXPECT_EQ(server.Connections()[1].request.rfind(c.secondRequestLine + "\r\n", 0), 0u);
        }
        delete pState;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Locations, RelativeRedirect,
    testing::Values(FollowCase{"AbsolutePath", "301 Moved Permanently", "/files/Core.bin", "GET /files/Core.bin HTTP/1.1"},
                    FollowCase{"RelativePath", "302 Found", "../files/Core.bin", "GET /files/Core.bin HTTP/1.1"},
                    FollowCase{"SameFolder", "307 Temporary Redirect", "Core2.bin", "GET /down/Core2.bin HTTP/1.1"},
                    FollowCase{"Query", "308 Permanent Redirect", "?v=2", "GET /down/Core.bin?v=2 HTTP/1.1"},
                    FollowCase{"NetworkPath", "302 Found", "//SELF/x.bin", "GET /x.bin HTTP/1.1"},
                    FollowCase{"Absolute", "302 Found", "http://SELF/abs.bin", "GET /abs.bin HTTP/1.1"},
                    // A success may name itself in a Content-Location.
                    FollowCase{"ReferenceInASuccess", "200 OK", "/files/Core.bin", ""},
                    FollowCase{"UpperCaseScheme", "302 Found", "HTTP://SELF/x.bin", ""},
                    FollowCase{"OtherScheme", "302 Found", "ftp://SELF/x.bin", ""}),
    [](const testing::TestParamInfo<FollowCase>& info) { return std::string(info.param.name); });

// A relative chain in a circle ends at the same bound as an absolute one.
TEST(RelativeRedirect, GivesUpAfterTenRedirections)
{
    ScriptedServer server(TestAddress(), ServerScript().Send("HTTP/1.1 302 Found\r\nLocation: again\r\n"
                                                             "Content-Length: 0\r\n\r\n"));
    EXPECT_EQ(ProbeSize(CString(server.Url("/start").c_str())), 0);
    EXPECT_EQ(server.ConnectionCount(), 11u);
}

}  // namespace
