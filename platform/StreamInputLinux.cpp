/*
 * Reads a descriptor, standard input or the read end of a pipe2 pipe, and waits on several
 * descriptors at once with poll. Standard() wraps STDIN_FILENO without owning it, while a MakePipe
 * reader owns its end and closes it on destruction. ReadAvailable makes one read of up to 4096
 * bytes per call.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/StreamInput.h"
#include "platform/linux/NativeFile.h"

namespace platform {

// A descriptor is readable by poll itself: nothing to keep beside it.
struct StreamInput::Impl {
    int fd = STDIN_FILENO;
    bool owned = false;  // a pipe's end of our own, closed with the stream
};

StreamInput::StreamInput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StreamInput::~StreamInput() {
    if (impl_->owned)
        ::close(impl_->fd);
}

StreamInput& StreamInput::Standard() {
    static StreamInput input(std::make_unique<Impl>());
    return input;
}

StreamPipe StreamInput::MakePipe() {
    int fds[2];
    // On failure the StreamPipe has a null input and a default writer.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    auto impl = std::make_unique<Impl>();
    impl->fd = fds[0];
    impl->owned = true;
    return {std::unique_ptr<StreamInput>(new StreamInput(std::move(impl))),
            NativeFile::Adopt(fds[1])};
}

bool StreamInput::IsTerminal() const {
    return ::isatty(impl_->fd) == 1;
}

std::intptr_t StreamInput::WaitHandle() const {
    return impl_->fd;
}

ReadResult StreamInput::ReadAvailable(std::string& out) {
    char buffer[4096];
    for (;;) {
        // On a blocking descriptor this waits until data or the end arrives; a caller that waited
        // with WaitReadable first does not block here.
        const ssize_t n = ::read(impl_->fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
            return ReadResult::kData;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ReadResult::kNothingNow;
        // A return of 0 and any error other than EINTR or would-block both count as the end of the
        // stream.
        return ReadResult::kEnd;
    }
}

WaitResult WaitReadable(WaitItem* items, size_t count, int timeoutMs) {
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i) {
        fds[i] = {static_cast<int>(items[i].handle), POLLIN, 0};
        items[i].ready = false;
    }
    const int n = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
    if (n < 0)
        return errno == EINTR ? WaitResult::kInterrupted : WaitResult::kFailed;
    if (n == 0)
        return WaitResult::kTimedOut;
    // Any revents counts, so POLLHUP or POLLERR also mark an item ready, and its next read then
    // reports kEnd.
    for (size_t i = 0; i < count; ++i)
        items[i].ready = fds[i].revents != 0;
    return WaitResult::kReady;
}

}  // namespace platform
