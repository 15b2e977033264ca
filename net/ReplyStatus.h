// What the size probe and the file download both read from a reply's status
// line: whether it is a success (or a part), and how the run's record names it.
#pragma once

#include "net/HttpSocket.h"

// The three digits after "HTTP/1.x " start with 2. An error page must never
// be saved as a file that is then installed over the reader.
bool StatusIsSuccess(const CHttpSocket& http);

// The status is 206: the server sends the part of the file that a Range
// field asked for.
bool StatusIsPartial(const CHttpSocket& http);

// The status line of the received reply, quoted for the run's record
// ("answered \"HTTP/1.1 200 OK\""), or "no reply" when there is none.
CString DescribeStatus(const CHttpSocket& http);
