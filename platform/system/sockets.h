// Winsock names over BSD sockets. A SOCKET is never 0, so 0 can mark "no
// socket"; send never raises SIGPIPE; SO_RCVTIMEO takes a DWORD of
// milliseconds, and a receive that times out fails with WSAETIMEDOUT.
#pragma once

#include "types.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

// The system's flag has Winsock's value, so callers pass it as they would
// there.
static_assert(MSG_PEEK == 2, "MSG_PEEK differs from Winsock's");

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEMSGSIZE 10040
#define WSAEPROTONOSUPPORT 10043
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
} WSADATA, *LPWSADATA;

typedef struct sockaddr SOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN;
typedef struct hostent HOSTENT;
typedef struct protoent PROTOENT;

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSACleanup(void);
int WSAGetLastError(void);

// These replace the C library's functions of the same names in code that
// includes this header.
#define socket tolvane_socket
#define connect tolvane_connect
#define send tolvane_send
#define recv tolvane_recv
#define setsockopt tolvane_setsockopt
#define gethostbyname tolvane_gethostbyname
#define getprotobyname tolvane_getprotobyname
#define select tolvane_select
SOCKET tolvane_socket(int af, int type, int protocol);
int tolvane_connect(SOCKET s, const struct sockaddr* name, int namelen);
int tolvane_send(SOCKET s, const char* buf, int len, int flags);
// flags is 0 or MSG_PEEK. With MSG_PEEK the bytes stay queued for the next
// call; it waits, times out and reports a closed peer as a plain receive does.
int tolvane_recv(SOCKET s, char* buf, int len, int flags);
int tolvane_setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
// The entry belongs to the calling thread and stays valid until its next call.
struct hostent* tolvane_gethostbyname(const char* name);
// Knows "tcp" even when the system has no protocols database.
struct protoent* tolvane_getprotobyname(const char* name);
// Winsock's select: the system's fd_set and FD_ macros, and nfds is
// ignored, as Winsock ignores it. A time-out of zero only looks.
int tolvane_select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout);
int closesocket(SOCKET s);
