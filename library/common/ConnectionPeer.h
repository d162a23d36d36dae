#pragma once

#include <cstdint>
#include <optional>

#include "platform/PeerOwner.h"

class cpCQoSContext;

// The other end of a connection context's TCP connection. Any local program
// may listen on or connect to a loopback port first, so a peer on loopback is
// served only when it runs as this process's user: the engine link and the
// report host both hold to that.
struct ConnectionPeer {
    // 127.0.0.0/8, as the socket last connected to it.
    bool loopback = false;
    // The user running the other end's program; none when unknown (not on
    // this machine, gone, or the socket table could not be read).
    std::optional<platform::UserId> owner;

    // The owner is known and is this process's user.
    [[nodiscard]] bool IsOwnUser() const { return owner && *owner == platform::CurrentUser(); }
};

// Looks the peer up in the kernel's socket table; an empty result without a
// connected socket.
[[nodiscard]] ConnectionPeer PeerOf(const cpCQoSContext* context);
