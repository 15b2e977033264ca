#include "net/ProbeSize.h"

#include "net/HttpSocket.h"
#include "net/Redirect.h"
#include "platform/toolkit/textrules.h"

namespace {

// Reads the Content-Length of the final reply.
class CLengthReader : public CFinalReply {
public:
    int Use(CHttpSocket& http, const CString& strUrl) override;
};

int CLengthReader::Use(CHttpSocket& http, const CString&)
{
    char szContentLength[32] = "";
    int nFound = http.FindHeaderValue("Content-Length", szContentLength, sizeof szContentLength);
    http.Close();
    // A cut length is another number.
    if (nFound >= static_cast<int>(sizeof szContentLength))
        return 0;
    return ParseDecimal(szContentLength);
}

}  // namespace

LONG ProbeSize(CString strUrl)
{
    CLengthReader reader;
    return FollowRedirections(strUrl, false, reader, 0);
}
