#include "engine/torrent/TopUp.h"

#include <algorithm>
#include <cmath>

namespace engine::torrent {

TopUpDecision DecideTopUp(const TopUpInputs& in) {
    TopUpDecision out;
    out.serverPeak = std::max(in.serverPeak, in.serverRate);
    // Peers are too slow when they give less than this engine's share of the
    // server: the fastest the server has served it, shared with the peers it
    // is connected to (engines share only while they download, so each is a
    // downloader too). That is about what plain HTTP would give it, however
    // busy the server is right now: the server's latest rate is low exactly
    // when it is busy, and the engine's downlink says nothing of the server.
    out.share = out.serverPeak / (in.peers + 1);
    if (in.sinceFirstDownload < kPeersGrace)
        return out;
    if (out.serverPeak == 0) {
        // Peers that turned up before the server's first bytes would
        // otherwise be measured against a share of nothing, and a slow one
        // would hold the file to its pace for good: one request, as plain
        // HTTP asks for a file, shows the server's rate.
        out.serverUnmeasured = in.peers > 0;
        out.requests = out.serverUnmeasured ? 1 : 0;
        return out;
    }
    if (in.peerRate >= out.share)
        return out;
    // The further peers fall short of that share, the more of a file's
    // requests may ask the server for what they have: one when they nearly
    // make it, as plain HTTP asks for a file, all when they give nothing.
    const double shortfall =
        static_cast<double>(out.share - in.peerRate) / static_cast<double>(out.share);
    out.requests = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::ceil(shortfall * kServerRequestsPerFile)), 1,
        kServerRequestsPerFile);
    return out;
}

bool MayAskWhatPeersSend(std::size_t topUpRequests) {
    return topUpRequests >= kServerRequestsPerFile;
}

}  // namespace engine::torrent
