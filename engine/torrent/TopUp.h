#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace engine::torrent {

// When the content server tops up slow peers: pieces peers have are asked of
// the server too while peers give less than this engine's share of it. The
// session gathers the rates at each tick and applies the decision; nothing
// here reads a clock or a socket.

// Server requests a file may have in flight: enough that the gap between one
// range and the next on a connection never leaves the pipe idle.
inline constexpr std::size_t kServerRequestsPerFile = 3;

// Peers get this long from the engine's first live download on to come up to
// speed (be connected, unchoked, asked for pieces) before they are judged too
// slow; meanwhile the server already sends what no peer has.
inline constexpr auto kPeersGrace = std::chrono::seconds(3);

// What the engine measured at one tick, over the downloads running now.
struct TopUpInputs {
    int64_t peerRate = 0;    // payload bytes per second from peers, all files
    int64_t serverRate = 0;  // bytes per second the server sent, all files
    // The fastest the server has served this engine before this tick.
    int64_t serverPeak = 0;
    int peers = 0;  // peers connected to the file that has the most
    // Since the first of the downloads running now began.
    std::chrono::steady_clock::duration sinceFirstDownload{};
};

struct TopUpDecision {
    int64_t serverPeak = 0;  // kept for the next tick
    // This engine's share of the server (bytes per second); 0 while the
    // server has not shown a rate.
    int64_t share = 0;
    // Server requests per file that may ask for what peers have too, at most
    // kServerRequestsPerFile; 0 while peers are fast enough or not judged yet.
    std::size_t requests = 0;
    // Peers are connected but the server has shown no rate to judge them by
    // (it sent nothing before they came): one request tops up until it has.
    bool serverUnmeasured = false;
};

[[nodiscard]] TopUpDecision DecideTopUp(const TopUpInputs& in);

// Whether a file's server requests may also ask for pieces a peer is sending,
// when nothing else is left: only while peers give less than a third of the
// engine's share, which is when every request may top up. The end of a file
// is then not held back by a slow peer.
[[nodiscard]] bool MayAskWhatPeersSend(std::size_t topUpRequests);

}  // namespace engine::torrent
