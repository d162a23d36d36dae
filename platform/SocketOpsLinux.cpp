/*
 * Implements the socket operations on Linux, where a Handle holds a file descriptor. Each call
 * converts the handle with Fd, builds an IPv4 sockaddr_in with MakeAddress where an address is
 * needed, and turns a failing call's errno into a result code through MapError. Stream sockets,
 * created or accepted, get linger on with zero seconds, and every descriptor is opened
 * close-on-exec. NetworkStart and NetworkStop have nothing to set up here.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SocketOps.h"

namespace platform::sock {
namespace {

int Fd(Handle handle) {
    return static_cast<int>(handle);
}

// socket and accept4 return -1 on failure, so any negative fd becomes kInvalidHandle, the value
// callers test for.
Handle FromFd(int fd) {
    return fd < 0 ? kInvalidHandle : static_cast<Handle>(fd);
}

// ip is stored as given because it is already in network byte order; only the port is converted,
// so port 80 is stored as htons(80).
sockaddr_in MakeAddress(uint32_t ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ip;
    address.sin_port = htons(port);
    return address;
}

net::Result SetResetOnClose(Handle handle) {
    // Linger on with a zero timeout makes close drop unsent data and reset the connection instead
    // of shutting it down gracefully.
    const linger option{1, 0};
    if (setsockopt(Fd(handle), SOL_SOCKET, SO_LINGER, &option, sizeof option) != 0)
        return MapError(errno);
    return net::kOk;
}

}  // namespace

net::Result MapError(int error) {
    switch (error) {
        case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
        case EAGAIN:
#endif
        // A non-blocking connect still under way is reported as kWouldBlock, like a send or
        // receive that would block.
        case EINPROGRESS:
            return net::kWouldBlock;
        case EALREADY:
            return net::kAlready;
        case ENOTSOCK:
        case EBADF:
            return net::kInvalidSocket;
        case ENOBUFS:
            return net::kNoBuffers;
        case ECONNREFUSED:
            return net::kConnectionRefused;
        default:
            return net::kFail;
    }
}

int ConnectInProgressError() {
    return EINPROGRESS;
}

net::Result NetworkStart() {
    return net::kLayerOk;
}
net::Result NetworkStop() {
    return net::kLayerOk;
}

net::Result Create(int kind, Handle& out) {
    if (kind == kStream) {
        out = FromFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
        if (out == kInvalidHandle)
            return net::kInvalidSocket;
        // If setting linger fails, out still holds the open socket and the caller gets the mapped
        // error, so it must close it itself.
        return SetResetOnClose(out);
    }
    out = FromFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (out == kInvalidHandle)
        return net::kBadArgument;
    return net::kOk;
}

void Close(Handle handle) {
    if (handle != kInvalidHandle)
        close(Fd(handle));
}

net::Result Connect(Handle handle, uint32_t ip, uint16_t port, int* sysError) {
    const sockaddr_in address = MakeAddress(ip, port);
    int error = 0;
    if (connect(Fd(handle), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        error = errno;
    // sysError receives 0 on success, so a caller can compare it with ConnectInProgressError
    // without checking the result first.
    if (sysError)
        *sysError = error;
    return error == 0 ? net::kOk : MapError(error);
}

net::Result Send(Handle handle, const void* data, uint32_t length, int32_t& sent, int* sysError) {
    // MSG_NOSIGNAL: a peer that has gone away is an error code, not a signal.
    const ssize_t n = send(Fd(handle), data, length, MSG_NOSIGNAL);
    sent = static_cast<int32_t>(n);
    if (sysError)
        *sysError = n < 0 ? errno : 0;
    return n < 0 ? MapError(errno) : net::kOk;
}

net::Result Receive(Handle handle, void* buffer, uint32_t size, int32_t& received) {
    const ssize_t n = recv(Fd(handle), buffer, size, 0);
    received = static_cast<int32_t>(n);
    if (n > 0)
        return net::kOk;
    // A return of 0 is the peer's orderly close, and a size of 0 also returns 0, so both give
    // kFail.
    if (n == 0)
        return net::kFail;
    return MapError(errno);
}

net::Result SendTo(Handle handle, const void* data, uint32_t length, uint32_t ip, uint16_t port,
                   int32_t& sent) {
    const sockaddr_in address = MakeAddress(ip, port);
    const ssize_t n = sendto(Fd(handle), data, length, MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&address), sizeof address);
    sent = static_cast<int32_t>(n);
    return n < 0 ? MapError(errno) : net::kOk;
}

net::Result ReceiveFrom(Handle handle, void* buffer, uint32_t size, uint32_t& ip, uint16_t& port,
                        int32_t& received) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const ssize_t n =
        recvfrom(Fd(handle), buffer, size, 0, reinterpret_cast<sockaddr*>(&address), &length);
    received = static_cast<int32_t>(n);
    if (n < 0)
        return MapError(errno);
    // ip and port are written only when a datagram arrived; on failure they keep the caller's
    // values.
    ip = address.sin_addr.s_addr;
    port = ntohs(address.sin_port);
    return net::kOk;
}

net::Result Bind(Handle handle, uint32_t ip, uint16_t port) {
    const int on = 1;
    // The option has to be set before bind for the bind to use it.
    if (setsockopt(Fd(handle), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return MapError(errno);
    const sockaddr_in address = MakeAddress(ip, port);
    if (bind(Fd(handle), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return MapError(errno);
    return net::kOk;
}

net::Result Listen(Handle handle, int backlog) {
    return listen(Fd(handle), backlog) == 0 ? net::kOk : MapError(errno);
}

net::Result Accept(Handle listener, Handle& out, uint32_t& ip, uint16_t& port) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // accept4 marks the descriptor close-on-exec in the same call instead of a later fcntl.
    out = FromFd(accept4(Fd(listener), reinterpret_cast<sockaddr*>(&address), &length,
                         SOCK_CLOEXEC));
    if (out == kInvalidHandle)
        return MapError(errno);
    ip = address.sin_addr.s_addr;
    port = ntohs(address.sin_port);
    // As in Create, a linger failure still leaves the accepted socket in out.
    return SetResetOnClose(out);
}

net::Result SetNonBlocking(Handle handle, bool nonBlocking) {
    const int flags = fcntl(Fd(handle), F_GETFL, 0);
    if (flags < 0)
        return MapError(errno);
    // Only O_NONBLOCK changes; the other status flags read by F_GETFL are written back as they
    // were.
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(Fd(handle), F_SETFL, wanted) == 0 ? net::kOk : MapError(errno);
}

net::Result EnableBroadcast(Handle handle) {
    const int on = 1;
    return setsockopt(Fd(handle), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 ? net::kOk
                                                                             : MapError(errno);
}

net::Result LocalAddress(Handle handle, uint32_t& ip, uint16_t& port) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // After a bind to port 0, this gives the port the system chose.
    if (getsockname(Fd(handle), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return MapError(errno);
    ip = address.sin_addr.s_addr;
    port = ntohs(address.sin_port);
    return net::kOk;
}

uint16_t HostToNet16(uint16_t value) {
    return htons(value);
}
uint16_t NetToHost16(uint16_t value) {
    return ntohs(value);
}

}  // namespace platform::sock
