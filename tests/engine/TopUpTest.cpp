// When the content server tops up slow peers, decided over injected rates and
// times: peers are judged against this engine's share of the server (the
// fastest it served the engine, shared with the peers), only after their
// grace, and the further they fall short the more requests top up.
#include <gtest/gtest.h>

#include "engine/torrent/TopUp.h"

using namespace engine::torrent;
using namespace std::chrono_literals;

namespace {

constexpr int64_t KiB = 1 << 10;
constexpr int64_t MiB = 1 << 20;

TEST(TopUpTest, PeersAreJudgedAgainstTheEnginesShareOfTheServer) {
    struct Case {
        const char* what;
        TopUpInputs in;
        std::size_t requests;
    };
    // The share is the server's peak over peers + 1.
    const Case cases[] = {
        {"a 192 KiB/s peer beside a server that gave 1 MiB/s: a 512 KiB/s share",
         {192 * KiB, 0, 1 * MiB, 1, 5s},
         2},
        {"the server's three 512 KiB/s requests beside one 192 KiB/s peer",
         {192 * KiB, 0, 3 * 512 * KiB, 1, 5s},
         3},
        {"peers fast enough", {4 * MiB, 0, 3 * 256 * KiB, 1, 5s}, 0},
        {"peers exactly at the share", {512 * KiB, 0, 1 * MiB, 1, 5s}, 0},
        {"peers just below the share: one request, as plain HTTP asks",
         {512 * KiB - 1, 0, 1 * MiB, 1, 5s},
         1},
        {"peers at just over a third of the share", {171 * KiB, 0, 1 * MiB, 1, 5s}, 2},
        {"peers below a third of the share", {170 * KiB, 0, 1 * MiB, 1, 5s}, 3},
        {"peers give nothing", {0, 0, 1 * MiB, 1, 5s}, 3},
        {"before the grace ends, no judgement", {0, 0, 1 * MiB, 1, 2999ms}, 0},
        {"the grace ends at 3 s", {0, 0, 1 * MiB, 1, 3s}, 3},
        {"five peers share the server: 512 KiB/s from them is enough",
         {600 * KiB, 0, 3 * MiB, 5, 5s},
         0},
        {"the same peers' rate with one peer falls short of a 1.5 MiB/s share",
         {600 * KiB, 0, 3 * MiB, 1, 5s},
         2},
        {"a busy server now does not lower the share", {800 * KiB, 64 * KiB, 2 * MiB, 1, 5s}, 1},
        {"this tick's server rate is a new peak", {800 * KiB, 2 * MiB, 0, 1, 5s}, 1},
        {"the server has not shown a rate: one request shows it", {4 * MiB, 0, 0, 1, 5s}, 1},
        {"no peers and no rate yet: the server sends everything anyway", {0, 0, 0, 0, 5s}, 0},
    };
    for (const Case& c : cases) {
        const TopUpDecision d = DecideTopUp(c.in);
        EXPECT_EQ(d.requests, c.requests) << c.what;
        EXPECT_EQ(d.serverPeak, std::max(c.in.serverPeak, c.in.serverRate)) << c.what;
        EXPECT_EQ(d.serverUnmeasured, d.serverPeak == 0 && d.requests > 0) << c.what;
    }
}

TEST(TopUpTest, PiecesPeersAreSendingOnlyWhenEveryRequestTopsUp) {
    EXPECT_FALSE(MayAskWhatPeersSend(0));
    EXPECT_FALSE(MayAskWhatPeersSend(kServerRequestsPerFile - 1));
    EXPECT_TRUE(MayAskWhatPeersSend(kServerRequestsPerFile));
    // Which is when peers give less than a third of the share.
    EXPECT_TRUE(MayAskWhatPeersSend(DecideTopUp({170 * KiB, 0, 1 * MiB, 1, 5s}).requests));
    EXPECT_FALSE(MayAskWhatPeersSend(DecideTopUp({171 * KiB, 0, 1 * MiB, 1, 5s}).requests));
}

// One file, one peer that has all of it, and a server that sends each request
// at its own pace, ticked every half second with the decision applied: before
// the peer is there every request asks the server (no peer has a piece),
// afterwards as many as the decision allows.
struct OnePeerDownload {
    int64_t fileBytes = 16 * MiB;
    int64_t peerRate = 0;
    int64_t perRequest = 0;  // the server's pace for one request
    std::chrono::milliseconds peerArrives = 500ms;
    // The server sent nothing before the peer turned up (it won the race).
    bool serverSilentUntilPeer = false;

    int64_t fromPeer = 0;
    int64_t fromServer = 0;
    bool toppedUp = false;

    void Run() {
        TopUpDecision last;
        for (auto t = 0ms; fromPeer + fromServer < fileBytes && t < 10min; t += 500ms) {
            const bool peerThere = t >= peerArrives;
            const std::size_t requests = peerThere               ? last.requests
                                         : serverSilentUntilPeer ? 0
                                                                 : kServerRequestsPerFile;
            const auto server = static_cast<int64_t>(requests) * perRequest / 2;
            const int64_t peer = peerThere ? peerRate / 2 : 0;
            fromServer += server;
            fromPeer += peer;
            last =
                DecideTopUp({peer * 2, server * 2, last.serverPeak, peerThere ? 1 : 0, t + 500ms});
            toppedUp = toppedUp || (last.requests > 0 && !last.serverUnmeasured);
        }
    }
};

TEST(TopUpTest, ASlowPeerDoesNotHoldAFileBelowTheServersRate) {
    OnePeerDownload d{.peerRate = 192 * KiB, .perRequest = 512 * KiB};
    d.Run();
    EXPECT_TRUE(d.toppedUp);
    // Once the peer is there, every piece is one a peer has.
    EXPECT_GT(d.fromServer, 2 * d.fromPeer);
    // Even when the peer came before the server's first bytes.
    OnePeerDownload late{
        .peerRate = 192 * KiB, .perRequest = 512 * KiB, .serverSilentUntilPeer = true};
    late.Run();
    EXPECT_TRUE(late.toppedUp);
    EXPECT_GT(late.fromServer, 2 * late.fromPeer);
}

TEST(TopUpTest, AFastPeerTakesOverFromTheServersFirstRequests) {
    OnePeerDownload d{.fileBytes = 32 * MiB, .peerRate = 4 * MiB, .perRequest = 256 * KiB};
    d.Run();
    EXPECT_FALSE(d.toppedUp);
    EXPECT_LT(d.fromServer, 3 * MiB);
}

}  // namespace
