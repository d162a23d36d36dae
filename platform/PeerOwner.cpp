/*
 * Answers who owns the far end of a loopback connection. A lookup set by SetPeerOwnerLookup is
 * used in place of the system's table, and PeerIsOwnUser compares the answer with CurrentUser.
 */
#include "platform/PeerOwner.h"

#include <atomic>

#include "platform/detail/SystemPeerOwner.h"

namespace platform {
namespace {

std::atomic<PeerOwnerLookup> gLookup{nullptr};

}  // namespace

std::optional<UserId> LoopbackPeerOwner(const TcpEndpoint& local, const TcpEndpoint& remote) {
    if (PeerOwnerLookup lookup = gLookup.load())
        return lookup(local, remote);
    return detail::SystemPeerOwner(local, remote);
}

bool PeerIsOwnUser(sock::Handle connected) {
    const std::optional<UserId> owner = LoopbackPeerOwner(connected);
    // An owner that cannot be found counts as a stranger.
    return owner && *owner == CurrentUser();
}

void SetPeerOwnerLookup(PeerOwnerLookup lookup) {
    gLookup.store(lookup);
}

}  // namespace platform
