#include "library/common/ConnectionPeer.h"

#include "ostra/norvikqos/core/cpCQoSContext.h"
#include "platform/SocketOps.h"

ConnectionPeer PeerOf(const cpCQoSContext* context) {
    const cpSocketRecord* record = context ? context->Record() : nullptr;
    if (!record || record->handle == platform::sock::kInvalidHandle)
        return {};
    ConnectionPeer peer;
    // The address is in network byte order: its first byte comes first.
    peer.loopback = reinterpret_cast<const uint8_t*>(&record->address.ip)[0] == 127;
    peer.owner = platform::LoopbackPeerOwner(record->handle);
    return peer;
}
