#pragma once

#include <libtorrent/bitfield.hpp>
#include <libtorrent/fwd.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/units.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/http/CurlRangeFetch.h"
#include "engine/torrent/PieceChoice.h"
#include "engine/torrent/TopUp.h"

namespace engine::torrent {

// The content server as the seed of last resort for one torrent. The engine
// fetches pieces itself over HTTP, several byte ranges at once, and hands each
// whole piece to libtorrent, which checks it like a piece from a peer. Each
// request asks for about half a second at the pace the server keeps, so that
// few are overtaken by peers and ended with their bytes in flight lost:
// - pieces that no connected peer has come from the server at once, each
//   request starting at one of them drawn at random, so that the copies a
//   swarm takes from the server differ and peers can trade them;
// - pieces that peers have come from peers, unless the engine is told to top
//   up (its peers give less than its share of the server): then the server
//   also sends the rarest pieces that no peer is sending right now, over as
//   many requests as the engine is told, and at the end, when peers that give
//   less than a third of what they should are sending every piece left, those
//   pieces too.
// Which pieces each request asks for is PieceChoice's; this class gathers
// what it needs and makes the requests.
class ServerPieces {
  public:
    using LogFunction = std::function<void(std::string_view)>;
    struct View;
    // Fills in libtorrent's view of the torrent now; false while it cannot
    // take pieces (still checking, or complete).
    using ViewFunction = std::function<bool(View&)>;

    // Requests in flight per torrent (see kServerRequestsPerFile).
    static constexpr std::size_t kRequests = kServerRequestsPerFile;

    // What libtorrent says of the torrent: read twice a second and whenever a
    // request ends, so that the next request knows of the peers that came
    // meanwhile.
    struct View {
        lt::typed_bitfield<lt::piece_index_t> have;
        std::vector<int> availability;   // by piece: connected peers that have it
        std::vector<bool> peersSending;  // by piece: in libtorrent's download queue
        // Requests that may ask for pieces peers have too (topping up, as
        // DecideTopUp decided), at most kRequests; 0 while peers are fast
        // enough.
        std::size_t topUpRequests = 0;
        // Bytes per second for each request, 0 for no limit: the engine's
        // download limit shared among the requests it may have.
        int64_t requestRateLimit = 0;
    };

    ServerPieces(http::CurlBackend& http, std::vector<std::string> mirrors,
                 std::shared_ptr<const lt::torrent_info> info, lt::torrent_handle handle,
                 uint32_t seed, ViewFunction readView, LogFunction log);
    ~ServerPieces();
    ServerPieces(const ServerPieces&) = delete;
    ServerPieces& operator=(const ServerPieces&) = delete;

    // Reads libtorrent's view and keeps the server busy accordingly.
    void Refresh();
    // A piece failed its hash check: asked again, but from the server at most
    // twice, so that a server that sends wrong bytes does not loop forever.
    void OnPieceFailed(lt::piece_index_t piece);

    int64_t BytesHandedOver() const { return handedBytes_; }
    // Of those, pieces that no connected peer had when they were asked for.
    int64_t BytesNoPeerHad() const { return noPeerBytes_; }
    std::size_t RequestsInFlight() const { return runs_.size(); }

  private:
    class Run;
    friend class Run;

    void Update(const View& view);
    void Refill();
    bool StartRun(Ask ask);
    // A request ended (whole, failed, or early): the pieces it had not yet
    // brought may be asked for again, and its bytes and time go into the
    // server's pace.
    void Release(const Run& run);
    void OnPiece(int piece, bool serverOnly, std::vector<char> data);
    void OnRunDone(Run* run, bool ok, const std::string& problem);

    http::CurlBackend& http_;
    const std::vector<std::string> mirrors_;
    const std::shared_ptr<const lt::torrent_info> info_;
    const lt::torrent_handle handle_;
    ViewFunction readView_;
    LogFunction log_;
    // By piece: what libtorrent's last view and this engine's requests say.
    std::vector<PieceFacts> facts_;
    // The engine's last word (see View).
    std::size_t topUpRequests_ = 0;
    int64_t requestRateLimit_ = 0;
    std::minstd_rand random_;  // which of the rarest pieces a run starts at
    std::size_t mirror_ = 0;
    int failuresInRow_ = 0;
    std::chrono::steady_clock::time_point pausedUntil_;
    int64_t handedBytes_ = 0;
    int64_t noPeerBytes_ = 0;
    // Of the last requests (see Release); none before the first one ended.
    ServerPace pace_;
    std::vector<std::unique_ptr<Run>> runs_;
};

}  // namespace engine::torrent
