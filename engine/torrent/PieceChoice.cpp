#include "engine/torrent/PieceChoice.h"

#include <algorithm>

#include "engine/torrent/TopUp.h"

namespace engine::torrent {
namespace {

// The longest run of pieces one request asks for, whatever the server's pace:
// long enough that a request's round trip is small beside it.
constexpr int64_t kLongestRunBytes = 2 << 20;
// A request asks for about this long of the server's pace: about one refresh
// of the engine's view. A request that runs longer is the more likely to be
// overtaken by peers and ended early, and the bytes of an ended request that
// are already on their way (socket buffers, queues on the path) are lost.
constexpr auto kRunTime = std::chrono::milliseconds(500);
// Before a request of the torrent has shown the server's pace.
constexpr int64_t kFirstRunBytes = 512 << 10;

}  // namespace

bool MayAsk(const PieceFacts& piece, Ask ask) {
    if (piece.had || piece.inFlight || piece.handed || piece.serverFailures >= kServerAttempts)
        return false;
    switch (ask) {
        case Ask::NoPeerHas:
            return piece.peersWithIt == 0;
        case Ask::NoPeerSends:
            return !piece.peerSending;
        case Ask::Any:
            return true;
    }
    return false;
}

PieceRun ChooseRun(std::span<const PieceFacts> pieces, Ask ask, int64_t pieceLength,
                   int64_t runBytes, std::minstd_rand& random) {
    // A run starts at a piece drawn at random among the rarest it may ask
    // for (every piece no peer has is as rare as can be). Engines fetching at
    // the same time then rarely ask for the same pieces: a sweep from where
    // the last run ended would run into the pieces another engine is fetching
    // right now, which nothing on the wire shows, once it passed those that
    // engine already had.
    const int count = static_cast<int>(pieces.size());
    int first = -1;
    int rarest = 0;
    uint32_t ties = 0;
    for (int i = 0; i < count; ++i) {
        const PieceFacts& piece = pieces[static_cast<std::size_t>(i)];
        if (!MayAsk(piece, ask))
            continue;
        if (first >= 0 && piece.peersWithIt > rarest)
            continue;
        if (first < 0 || piece.peersWithIt < rarest) {
            rarest = piece.peersWithIt;
            ties = 0;
        }
        // Each of the ties so far is kept with the same chance.
        if (std::uniform_int_distribution<uint32_t>(0, ties++)(random) == 0)
            first = i;
    }
    if (first < 0)
        return {};
    int last = first;
    while (last + 1 < count && (last + 2 - first) * pieceLength <= runBytes &&
           MayAsk(pieces[static_cast<std::size_t>(last + 1)], ask))
        ++last;
    return {first, last};
}

AskOrder NextAsks(std::size_t toppingUp, std::size_t topUpRequests) {
    AskOrder order;
    order.asks[order.count++] = Ask::NoPeerHas;
    if (toppingUp >= topUpRequests)
        return order;
    order.asks[order.count++] = Ask::NoPeerSends;
    if (MayAskWhatPeersSend(topUpRequests))
        order.asks[order.count++] = Ask::Any;
    return order;
}

bool RunEndsEarly(std::span<const PieceFacts> piecesLeft, bool serverOnly,
                  std::size_t topUpRequests) {
    const bool peersWillDo = serverOnly && topUpRequests == 0;
    return std::all_of(piecesLeft.begin(), piecesLeft.end(), [&](const PieceFacts& piece) {
        return piece.had || (peersWillDo && piece.peersWithIt > 0);
    });
}

ServerPace NextPace(ServerPace pace, int64_t bytes, double seconds) {
    if (bytes == 0)
        return pace;
    return {pace.bytes / 2 + static_cast<double>(bytes), pace.seconds / 2 + seconds};
}

int64_t RunBytes(ServerPace pace, int64_t pieceLength) {
    if (pace.seconds <= 0)
        return kFirstRunBytes;
    const auto bytes = static_cast<int64_t>(pace.bytes / pace.seconds *
                                            std::chrono::duration<double>(kRunTime).count());
    return std::clamp<int64_t>(bytes, pieceLength, std::max(pieceLength, kLongestRunBytes));
}

}  // namespace engine::torrent
