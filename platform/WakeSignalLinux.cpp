/*
 * Backs the signal with a nonblocking eventfd: Raise adds one to its counter and Clear reads the
 * counter back to zero in one read.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/WakeSignal.h"

namespace platform {

// An eventfd: readable while its counter is not zero.
WakeSignal::WakeSignal() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// A failed eventfd left -1, which has nothing to close.
WakeSignal::~WakeSignal() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

void WakeSignal::Raise() {
    const uint64_t one = 1;
    // Repeated raises add up in the counter, and a single Clear still empties it.
    [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(handle_), &one, sizeof one);
}

void WakeSignal::Clear() {
    uint64_t count = 0;
    // Clear on a signal that was never raised fails with EAGAIN, and that is ignored.
    [[maybe_unused]] const ssize_t n = ::read(static_cast<int>(handle_), &count, sizeof count);
}

}  // namespace platform
