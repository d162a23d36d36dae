/*
 * Runs a loopback listener in a process of the other user and relays what it sees over a pipe. The
 * child first writes its bound port as two raw bytes, then one letter per event. The constructor
 * reads the port within 10 s, and WaitForClosed gathers letters into seen_ until enough 'C's
 * arrived. The destructor ends the child before closing the pipe's read end.
 */
#include "support/StrangerListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace tvxtest {
namespace {

bool Tell(int fd, char event) {
    return ::write(fd, &event, 1) == 1;
}

// The child: listens, sends its port (2 bytes) on events, then reports.
int Listen(uint16_t port, int events) {
    // Non-blocking, so the accept4 loop drains every pending connection and stops at EAGAIN.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return 1;
    // Host byte order is fine: the reader is the parent on the same machine.
    const uint16_t bound = ntohs(a.sin_port);
    if (::write(events, &bound, sizeof bound) != sizeof bound)
        return 1;
    // Slot 0 is the listener, leaving 32 client slots; a connection beyond them is reported 'A'
    // but closed here and never reported 'C'.
    constexpr int kMax = 33;
    pollfd fds[kMax] = {{listener, POLLIN, 0}};
    int count = 1;
    for (;;) {
        if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
            if (errno == EINTR)
                continue;
            return 2;
        }
        // Accepted sockets are blocking, hence MSG_DONTWAIT on recv below.
        for (int client; (client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            if (!Tell(events, 'A'))
                return 3;
            if (count < kMax)
                fds[count++] = {client, POLLIN, 0};
            else
                ::close(client);
        }
        for (int i = 1; i < count; ++i) {
            if (!fds[i].revents)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                if (!Tell(events, 'D'))
                    return 3;
                continue;
            }
            // EAGAIN is spurious readiness; zero bytes, a hangup or any other error closes the
            // connection and reports 'C'.
            if (n < 0 && errno == EAGAIN)
                continue;
            ::close(fds[i].fd);
            // The last entry moves into slot i and i is revisited, since its revents are from this
            // same poll.
            fds[i--] = fds[--count];
            if (!Tell(events, 'C'))
                return 3;
        }
    }
}

}  // namespace

StrangerListener::StrangerListener(uint16_t port) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return;
    process_ = std::make_unique<OtherUserProcess>([&] { return Listen(port, pipe[1]); });
    ::close(pipe[1]);
    events_ = pipe[0];
    uint16_t bound = 0;
    pollfd p{events_, POLLIN, 0};
    // On any failure port_ stays 0, so Listening() is false.
    if (process_->Started() && ::poll(&p, 1, 10000) == 1 &&
        ::read(events_, &bound, sizeof bound) == sizeof bound)
        port_ = bound;
}

StrangerListener::~StrangerListener() {
    process_.reset();
    if (events_ >= 0)
        ::close(events_);
}

std::string StrangerListener::WaitForClosed(size_t count, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Counts 'C' over all events ever seen, so count is cumulative across calls.
    while (static_cast<size_t>(std::count(seen_.begin(), seen_.end(), 'C')) < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{events_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1)
            break;
        char buffer[256];
        const ssize_t n = ::read(events_, buffer, sizeof buffer);
        // Zero means the writer's end is closed; the events gathered so far are returned.
        if (n <= 0)
            break;
        seen_.append(buffer, static_cast<size_t>(n));
    }
    return seen_;
}

}  // namespace tvxtest
