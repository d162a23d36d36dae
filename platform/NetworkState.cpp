/*
 * An installed probe, stored atomically so any thread may swap it, replaces the system's interface
 * check; a null probe restores it.
 */
#include "platform/NetworkState.h"

#include <atomic>

#include "platform/detail/InterfaceProbe.h"

namespace platform {
namespace {

std::atomic<InternetProbe> gProbe{nullptr};

}  // namespace

bool IsInternetConnected() {
    if (InternetProbe probe = gProbe.load())
        return probe();
    return detail::InterfaceProbe();
}

void SetInternetProbe(InternetProbe probe) {
    gProbe.store(probe);
}

}  // namespace platform
