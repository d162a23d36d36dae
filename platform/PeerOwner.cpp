#include "platform/PeerOwner.h"

namespace platform {

bool PeerIsOwnUser(sock::Handle connected) {
    const std::optional<UserId> owner = LoopbackPeerOwner(connected);
    return owner && *owner == CurrentUser();
}

}  // namespace platform
