#include "net/ReplyStatus.h"

#include "platform/toolkit/runlog.h"
#include "platform/toolkit/textrules.h"

#include <cstring>

bool StatusIsSuccess(const CHttpSocket& http)
{
    const char* pszStatus = ReplyStatus(http.m_szReplyHeader, http.m_nHeaderLength);
    return pszStatus != nullptr && pszStatus[0] == '2' && pszStatus[1] >= '0' && pszStatus[1] <= '9' &&
           pszStatus[2] >= '0' && pszStatus[2] <= '9';
}

bool StatusIsPartial(const CHttpSocket& http)
{
    const char* pszStatus = ReplyStatus(http.m_szReplyHeader, http.m_nHeaderLength);
    return pszStatus != nullptr && memcmp(pszStatus, "206", 3) == 0;
}

CString DescribeStatus(const CHttpSocket& http)
{
    if (http.m_nHeaderLength <= 0)
        return "no reply";
    int nLineEnd = 0;
    while (nLineEnd < http.m_nHeaderLength && http.m_szReplyHeader[nLineEnd] != '\r' &&
           http.m_szReplyHeader[nLineEnd] != '\n')
        nLineEnd++;
    return "answered " + RunLogQuoted(http.m_szReplyHeader, static_cast<size_t>(nLineEnd));
}
