#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>

namespace engine::torrent {

// Which pieces the content server is asked for, as pure functions over what
// the engine knows of each piece (ServerPieces gathers that from libtorrent
// and from its own requests, and makes the requests these choose).

// Which pieces a request may ask for.
enum class Ask {
    NoPeerHas,    // pieces no connected peer has
    NoPeerSends,  // topping up: pieces no peer is sending right now
    Any,          // topping up at the end: pieces slow peers are sending too
};

// Server copies of a piece that may fail their check before only peers are
// asked for it: a server that sends wrong bytes must not be asked forever.
inline constexpr uint8_t kServerAttempts = 2;

// What the engine knows of one piece.
struct PieceFacts {
    bool had = false;            // libtorrent has it, checked
    int peersWithIt = 0;         // connected peers that have it
    bool peerSending = false;    // in libtorrent's download queue
    bool inFlight = false;       // part of a running server request
    bool handed = false;         // handed to libtorrent, not yet seen as had
    uint8_t serverFailures = 0;  // server copies that failed their check
};

// Whether a request of that kind may ask the server for the piece.
[[nodiscard]] bool MayAsk(const PieceFacts& piece, Ask ask);

// Pieces first..last of one request.
struct PieceRun {
    int first = -1;
    int last = -1;
    bool Empty() const { return first < 0; }
};

// The run one request asks for: it starts at a piece drawn at random among
// the rarest it may ask for, and goes on over the pieces after it that it may
// ask for, up to runBytes (at least one piece, whatever its size). Empty when
// there is no such piece.
[[nodiscard]] PieceRun ChooseRun(std::span<const PieceFacts> pieces, Ask ask, int64_t pieceLength,
                                 int64_t runBytes, std::minstd_rand& random);

// The kinds of request to try, in order, for one more request of a file that
// has `toppingUp` requests running which ask for what peers have, and may have
// topUpRequests of them (TopUp); empty past the end.
struct AskOrder {
    std::array<Ask, 3> asks{};
    std::size_t count = 0;
    const Ask* begin() const { return asks.data(); }
    const Ask* end() const { return asks.data() + count; }
};
[[nodiscard]] AskOrder NextAsks(std::size_t toppingUp, std::size_t topUpRequests);

// Whether a running request ends before its end: when peers delivered every
// piece it has not yet brought, or, for one that asked for pieces no peer had
// (serverOnly), when peers that have them turned up and are fast enough (no
// top-up). The server's bytes are the scarce ones.
[[nodiscard]] bool RunEndsEarly(std::span<const PieceFacts> piecesLeft, bool serverOnly,
                                std::size_t topUpRequests);

// The server's pace for one request: the bytes and seconds of the last
// requests, the older ones weighing less and less. Summed rather than
// averaged rate by rate, so that a short request that a server sent in one
// burst does not read as its pace.
struct ServerPace {
    double bytes = 0;
    double seconds = 0;
};
[[nodiscard]] ServerPace NextPace(ServerPace pace, int64_t bytes, double seconds);

// How much one request asks for: about half a second at the server's pace
// (512 KiB before a request has shown it), at most 2 MiB, at least a piece.
[[nodiscard]] int64_t RunBytes(ServerPace pace, int64_t pieceLength);

}  // namespace engine::torrent
