#pragma once

#include <optional>

#include "platform/PeerOwner.h"

namespace platform::detail {

// The owner of the socket at remote, connected to local, from the system's
// own socket table (one form per system).
std::optional<UserId> SystemPeerOwner(const TcpEndpoint& local, const TcpEndpoint& remote);

}  // namespace platform::detail
