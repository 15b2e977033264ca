#include "platform/system.h"

#include "platform/posix/errors.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/time.h>
#include <unistd.h>

// The header renames the socket calls for the application; here the host's
// own calls are meant.
#undef socket
#undef connect
#undef send
#undef recv
#undef setsockopt
#undef gethostbyname
#undef getprotobyname
#undef select

namespace {

int FailSocket(int error)
{
    SetLastError((DWORD)error);
    return SOCKET_ERROR;
}

int FailWithErrno()
{
    return FailSocket(TolvaneSocketErrorFromErrno(errno));
}

bool ToDescriptor(SOCKET s, int& fd)
{
    if (s == 0 || s > (SOCKET)INT_MAX) {
        SetLastError(WSAENOTSOCK);
        return false;
    }
    fd = (int)s;
    return true;
}

// An interrupted connect goes on in the background: wait for its outcome
// instead of starting again.
int FinishInterruptedConnect(int fd)
{
    for (;;) {
        struct pollfd ready = {fd, POLLOUT, 0};
        int result = poll(&ready, 1, -1);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return FailWithErrno();
        int error = 0;
        socklen_t length = sizeof(error);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return FailWithErrno();
        if (error != 0)
            return FailSocket(TolvaneSocketErrorFromErrno(error));
        return 0;
    }
}

const int kMaxAddresses = 16;

// The calling thread's host entry, as Winsock keeps one per thread.
struct HostEntryStorage {
    struct hostent entry;
    char name[256];
    char* aliases[1];
    struct in_addr addresses[kMaxAddresses];
    char* addressList[kMaxAddresses + 1];
};
thread_local HostEntryStorage t_host;

struct ProtocolEntryStorage {
    struct protoent entry;
    char name[32];
    char* aliases[1];
};
thread_local ProtocolEntryStorage t_protocol;

struct KnownProtocol {
    const char* name;
    int number;
};

// The few protocols anyone asks for, known even where /etc/protocols is
// missing, as it is in small containers.
const KnownProtocol kKnownProtocols[] = {
    {"ip", 0}, {"icmp", 1}, {"tcp", 6}, {"udp", 17},
};

}  // namespace

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData)
{
    if (lpWSAData == nullptr)
        return WSAEFAULT;
    memset(lpWSAData, 0, sizeof(*lpWSAData));
    lpWSAData->wVersion = wVersionRequested;
    lpWSAData->wHighVersion = MAKEWORD(2, 2);
    strcpy(lpWSAData->szDescription, "Tolvane sockets over BSD sockets");
    strcpy(lpWSAData->szSystemStatus, "Running");
    lpWSAData->iMaxSockets = 0;
    lpWSAData->iMaxUdpDg = 0;
    return 0;
}

int WSACleanup(void)
{
    return 0;
}

SOCKET tolvane_socket(int af, int type, int protocol)
{
    int fd = socket(af, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        FailWithErrno();
        return INVALID_SOCKET;
    }
    // 0 marks "no socket" for the application, so it is never handed out.
    if (fd == 0) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        int error = errno;
        close(fd);
        if (moved < 0) {
            FailSocket(TolvaneSocketErrorFromErrno(error));
            return INVALID_SOCKET;
        }
        fd = moved;
    }
    return (SOCKET)fd;
}

int tolvane_connect(SOCKET s, const struct sockaddr* name, int namelen)
{
    int fd;
    if (!ToDescriptor(s, fd))
        return SOCKET_ERROR;
    if (name == nullptr || namelen < 0)
        return FailSocket(WSAEFAULT);
    if (connect(fd, name, (socklen_t)namelen) == 0)
        return 0;
    if (errno == EINTR)
        return FinishInterruptedConnect(fd);
    return FailWithErrno();
}

int tolvane_send(SOCKET s, const char* buf, int len, int flags)
{
    int fd;
    if (!ToDescriptor(s, fd))
        return SOCKET_ERROR;
    if (len < 0 || (buf == nullptr && len > 0))
        return FailSocket(WSAEFAULT);
    // A blocking Winsock send takes all the bytes before it returns.
    int total = 0;
    while (total < len) {
        ssize_t sent = send(fd, buf + total, (size_t)(len - total), flags | MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0) {
            if (total > 0)
                break;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return FailSocket(WSAETIMEDOUT);
            return FailWithErrno();
        }
        total += (int)sent;
    }
    return total;
}

int tolvane_recv(SOCKET s, char* buf, int len, int flags)
{
    int fd;
    if (!ToDescriptor(s, fd))
        return SOCKET_ERROR;
    if (len < 0 || (buf == nullptr && len > 0))
        return FailSocket(WSAEFAULT);
    for (;;) {
        ssize_t got = recv(fd, buf, (size_t)len, flags);
        if (got >= 0)
            return (int)got;
        if (errno == EINTR)
            continue;
        // The socket is blocking, so "try again" means the receive time-out
        // expired.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return FailSocket(WSAETIMEDOUT);
        return FailWithErrno();
    }
}

int tolvane_setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen)
{
    int fd;
    if (!ToDescriptor(s, fd))
        return SOCKET_ERROR;
    if (optval == nullptr || optlen < 0)
        return FailSocket(WSAEFAULT);
    // Winsock takes time-outs as a DWORD of milliseconds, 0 meaning none.
    if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO)) {
        if (optlen < (int)sizeof(DWORD))
            return FailSocket(WSAEFAULT);
        DWORD milliseconds;
        memcpy(&milliseconds, optval, sizeof(milliseconds));
        struct timeval timeout;
        timeout.tv_sec = milliseconds / 1000;
        timeout.tv_usec = (suseconds_t)(milliseconds % 1000) * 1000;
        if (setsockopt(fd, level, optname, &timeout, sizeof(timeout)) != 0)
            return FailWithErrno();
        return 0;
    }
    if (setsockopt(fd, level, optname, optval, (socklen_t)optlen) != 0)
        return FailWithErrno();
    return 0;
}

int tolvane_select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout)
{
    // After an interruption the sets and the time-out are unspecified, so
    // every attempt starts from the caller's own.
    fd_set* sets[3] = {readfds, writefds, exceptfds};
    fd_set asked[3];
    for (int i = 0; i < 3; ++i) {
        if (sets[i] != nullptr)
            asked[i] = *sets[i];
    }
    for (;;) {
        struct timeval remaining;
        if (timeout != nullptr)
            remaining = *timeout;
        int ready = select(FD_SETSIZE, readfds, writefds, exceptfds, timeout != nullptr ? &remaining : nullptr);
        if (ready >= 0)
            return ready;
        if (errno != EINTR)
            return FailWithErrno();
        for (int i = 0; i < 3; ++i) {
            if (sets[i] != nullptr)
                *sets[i] = asked[i];
        }
    }
}

struct hostent* tolvane_gethostbyname(const char* name)
{
    if (name == nullptr) {
        SetLastError(WSAEFAULT);
        return nullptr;
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo* found = nullptr;
    int result = getaddrinfo(name, nullptr, &hints, &found);
    if (result != 0) {
        SetLastError(result == EAI_AGAIN ? WSATRY_AGAIN
                   : result == EAI_FAIL  ? WSANO_RECOVERY
#ifdef EAI_NODATA
                   : result == EAI_NODATA ? WSANO_DATA
#endif
                                          : WSAHOST_NOT_FOUND);
        return nullptr;
    }
    HostEntryStorage& host = t_host;
    memset(&host, 0, sizeof(host));
    const char* canonical = found->ai_canonname != nullptr ? found->ai_canonname : name;
    strncpy(host.name, canonical, sizeof(host.name) - 1);
    int count = 0;
    for (struct addrinfo* item = found; item != nullptr && count < kMaxAddresses; item = item->ai_next) {
        if (item->ai_family != AF_INET || item->ai_addr == nullptr)
            continue;
        struct in_addr address = ((const struct sockaddr_in*)item->ai_addr)->sin_addr;
        bool seen = false;
        for (int i = 0; i < count; ++i)
            seen = seen || host.addresses[i].s_addr == address.s_addr;
        if (!seen)
            host.addresses[count++] = address;
    }
    freeaddrinfo(found);
    if (count == 0) {
        SetLastError(WSANO_DATA);
        return nullptr;
    }
    for (int i = 0; i < count; ++i)
        host.addressList[i] = (char*)&host.addresses[i];
    host.addressList[count] = nullptr;
    host.aliases[0] = nullptr;
    host.entry.h_name = host.name;
    host.entry.h_aliases = host.aliases;
    host.entry.h_addrtype = AF_INET;
    host.entry.h_length = (int)sizeof(struct in_addr);
    host.entry.h_addr_list = host.addressList;
    return &host.entry;
}

struct protoent* tolvane_getprotobyname(const char* name)
{
    if (name == nullptr) {
        SetLastError(WSAEFAULT);
        return nullptr;
    }
    ProtocolEntryStorage& protocol = t_protocol;
    memset(&protocol, 0, sizeof(protocol));
    protocol.entry.p_aliases = protocol.aliases;
    for (const KnownProtocol& known : kKnownProtocols) {
        if (strcasecmp(known.name, name) == 0) {
            strncpy(protocol.name, known.name, sizeof(protocol.name) - 1);
            protocol.entry.p_name = protocol.name;
            protocol.entry.p_proto = known.number;
            return &protocol.entry;
        }
    }
    struct protoent system;
    struct protoent* result = nullptr;
    char buffer[1024];
    if (getprotobyname_r(name, &system, buffer, sizeof(buffer), &result) != 0 || result == nullptr) {
        SetLastError(WSANO_DATA);
        return nullptr;
    }
    strncpy(protocol.name, system.p_name, sizeof(protocol.name) - 1);
    protocol.entry.p_name = protocol.name;
    protocol.entry.p_proto = system.p_proto;
    return &protocol.entry;
}

int closesocket(SOCKET s)
{
    int fd;
    if (!ToDescriptor(s, fd))
        return SOCKET_ERROR;
    // The descriptor is gone even when close reports an interruption, so it
    // is never closed twice.
    if (close(fd) != 0 && errno != EINTR)
        return FailSocket(errno == EBADF ? WSAENOTSOCK : TolvaneSocketErrorFromErrno(errno));
    return 0;
}
