/*
 * Opens a non-blocking TCP listening socket on the loopback address and registers it with the
 * engine's event loop. On each readiness event it accepts every pending client, turns off send
 * coalescing on each one and passes its descriptor to the accept callback.
 */
#include "engine/link/LinkServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace engine::link {

LinkServer::LinkServer(platform::EventLoop& loop, AcceptFn onAccept)
    : loop_(loop), onAccept_(std::move(onAccept)) {}

LinkServer::~LinkServer() {
    if (fd_ >= 0) {
        platform::Unwatch(loop_, fd_, this);
        ::close(fd_);
    }
}

bool LinkServer::Listen(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    const int on = 1;
    // A restarted engine must get its port back while old connections linger.
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0 || !platform::Watch(loop_, fd_, EPOLLIN, this)) {
        // close may overwrite errno, so the errno of the call that failed is kept for the caller,
        // as Listen promises.
        const int saved = errno;
        ::close(fd_);
        fd_ = -1;
        errno = saved;
        return false;
    }
    return true;
}

void LinkServer::OnFdReady(uint32_t) {
    // The listening socket is non-blocking, so the loop drains every queued connection in one
    // event and ends at the first error, usually EAGAIN once the queue is empty.
    for (;;) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) {
            // A signal, or a client that reset before it was accepted, leaves the others still
            // queued: try again.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // From here the callback owns the descriptor; this class never closes it.
        onAccept_(client);
    }
}

}  // namespace engine::link
