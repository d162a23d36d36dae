/*
 * Implements the test socket helpers over POSIX sockets: a TestSocket is a file descriptor widened
 * to intptr_t and cast back to int for each call. The timed helpers (AcceptWithin, ReceiveWithin,
 * WaitReadable) first wait in poll through Readable and only then make the call, so a timeout
 * becomes kNoSocket or -1 rather than a hang. The Now helpers pass MSG_DONTWAIT or SOCK_NONBLOCK
 * instead and report a full or empty buffer as kWouldBlock. Every socket made here is
 * close-on-exec, so processes the tests start do not inherit it, and most calls interrupted by a
 * signal are retried.
 */
#include "TestSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tvxtest {
namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Waits until the socket is readable; false on a timeout or an error.
bool Readable(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The wait left is recomputed on each pass, so retries after EINTR never run past the
        // deadline: with 500 ms, an interruption at 200 ms leaves about 300 ms for the next poll.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        // A negative or already passed timeout becomes a single check with zero wait.
        const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

}  // namespace

TestSocket ListenOnLoopback(uint16_t port, uint16_t& bound, int backlog) {
    // Each test process that needs a fixed port has a network namespace of
    // its own, so the port is never contended.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return kNoSocket;
    // SO_REUSEADDR lets a fixed port be bound again while an earlier connection on it is still in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Loopback(port);
    socklen_t size = sizeof address;
    // getsockname reads back the port the kernel chose when port was 0; on any failure the
    // descriptor is closed and bound is left untouched.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return kNoSocket;
    }
    bound = ntohs(address.sin_port);
    return fd;
}

TestSocket AcceptWithin(TestSocket listener, std::chrono::milliseconds timeout) {
    if (listener == kNoSocket || !Readable(static_cast<int>(listener), timeout))
        return kNoSocket;
    // The listener has already been seen readable, so a connection is pending and this accept
    // returns at once; the accepted socket stays blocking.
    const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return fd >= 0 ? fd : kNoSocket;
}

TestSocket ConnectToLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return kNoSocket;
    const sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return kNoSocket;
    }
    return fd;
}

bool SendAll(TestSocket socket, const char* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n =
            ::send(static_cast<int>(socket), data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // Only a non-blocking socket reports EAGAIN here; a timeout or failure of the 10 s wait
        // gives up the whole send.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry{static_cast<int>(socket), POLLOUT, 0};
            if (::poll(&entry, 1, 10000) <= 0)
                return false;
            continue;
        }
        // A zero-byte send counts as failure, so the loop cannot spin without progress.
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

long ReceiveWithin(TestSocket socket, char* buffer, size_t size,
                   std::chrono::milliseconds timeout) {
    if (socket == kNoSocket || !Readable(static_cast<int>(socket), timeout))
        return -1;
    for (;;) {
        const ssize_t n = ::recv(static_cast<int>(socket), buffer, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // recv returns 0 when the peer closed, which passes through unchanged.
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

void CloseSocket(TestSocket socket) {
    if (socket != kNoSocket)
        ::close(static_cast<int>(socket));
}

bool WaitReadable(TestSocket socket, std::chrono::milliseconds timeout) {
    return socket != kNoSocket && Readable(static_cast<int>(socket), timeout);
}

// poll ignores entries with a negative descriptor, so kNoSocket entries stay not ready.
bool SocketWait(std::vector<SocketInterest>& sockets, std::chrono::milliseconds timeout) {
    std::vector<pollfd> fds;
    fds.reserve(sockets.size());
    for (const SocketInterest& entry : sockets) {
        const short events = static_cast<short>((entry.read ? POLLIN : 0) |
                                                 (entry.write ? POLLOUT : 0));
        fds.push_back({static_cast<int>(entry.socket), events, 0});
    }
    const int wait = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
    const int ready = ::poll(fds.data(), fds.size(), wait);
    // An interrupted wait is not an error: it returns true with every flag false, as after a
    // timeout.
    if (ready < 0 && errno != EINTR)
        return false;
    for (size_t i = 0; i < sockets.size(); ++i) {
        const short revents = ready > 0 ? fds[i].revents : 0;
        // POLLHUP and POLLERR are reported even when not asked for, and mark a read-interested
        // socket readable so the next read returns 0 or -1.
        sockets[i].readable = sockets[i].read && (revents & (POLLIN | POLLHUP | POLLERR));
        sockets[i].writable = sockets[i].write && (revents & (POLLOUT | POLLERR));
    }
    return true;
}

void SetNonBlocking(TestSocket socket) {
    // Reads the current flags and adds O_NONBLOCK, so other status flags are kept.
    const int fd = static_cast<int>(socket);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

TestSocket AcceptNow(TestSocket listener) {
    // SOCK_NONBLOCK makes the accepted socket non-blocking in the same call; with nothing pending
    // on a non-blocking listener accept4 fails and kNoSocket comes back.
    const int fd =
        ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return fd >= 0 ? fd : kNoSocket;
}

long SendNow(TestSocket socket, const char* data, size_t size) {
    for (;;) {
        // MSG_DONTWAIT makes just this call non-blocking, so it also holds on a blocking socket.
        const ssize_t n = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
    }
}

long ReceiveNow(TestSocket socket, char* buffer, size_t size) {
    for (;;) {
        // Here 0 means the peer closed, distinct from kWouldBlock for an empty buffer.
        const ssize_t n = ::recv(static_cast<int>(socket), buffer, size, MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
    }
}

void SetNoDelay(TestSocket socket) {
    const int on = 1;
    ::setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void ShutdownSend(TestSocket socket) {
    ::shutdown(static_cast<int>(socket), SHUT_WR);
}

void ResetOnClose(TestSocket socket) {
    // Linger on with zero time makes close drop unsent data and send RST.
    const linger reset{1, 0};
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

void CloseGracefully(TestSocket socket) {
    if (socket == kNoSocket)
        return;
    // Linger off restores the default close, undoing an earlier ResetOnClose.
    const linger off{0, 0};
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &off, sizeof off);
    ::close(static_cast<int>(socket));
}

}  // namespace tvxtest
