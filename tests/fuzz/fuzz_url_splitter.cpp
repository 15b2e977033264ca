// The URL splitter on any text, alone and behind the download base: it never
// fails on memory, a parsed URL has an object that starts with "/", and text
// behind the base never changes the server.
#include "tests/fuzz/FuzzCheck.h"
#include "platform/toolkit/toolkit.h"

#include <cstdint>
#include <string>

namespace {

void Split(const std::string& url, bool bBehindBase)
{
    DWORD dwServiceType = 0;
    CString strServer;
    CString strObject;
    INTERNET_PORT nPort = 0;
    if (!AfxParseURL(url.c_str(), dwServiceType, strServer, strObject, nPort)) {
        FUZZ_CHECK(strServer.IsEmpty() && strObject.IsEmpty());
        return;
    }
    FUZZ_CHECK(!strObject.IsEmpty());
    if (bBehindBase) {
        FUZZ_CHECK(strServer == "update.test");
        FUZZ_CHECK(strObject[0] == '/');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    // The system calls read the text up to its first zero.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    Split(text, false);
    Split("http://update.test/down/" + text, true);
    return 0;
}
