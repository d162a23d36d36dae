// Which pieces the content server is asked for: pieces no peer has first, at a
// random start among the rarest; what peers have only while topping up; what
// peers are sending only when every request tops up; requests sized by the
// server's pace and ended once peers made them useless.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/torrent/PieceChoice.h"

using namespace engine::torrent;

namespace {

constexpr int64_t kPiece = 64 << 10;

PieceFacts WithPeers(int peers, bool sending = false) {
    PieceFacts f;
    f.peersWithIt = peers;
    f.peerSending = sending;
    return f;
}

TEST(PieceChoiceTest, WhichPiecesEachKindOfRequestMayAskFor) {
    PieceFacts had, inFlight, handed, failedTwice, failedOnce;
    had.had = true;
    inFlight.inFlight = true;
    handed.handed = true;
    failedTwice.serverFailures = kServerAttempts;
    failedOnce.serverFailures = kServerAttempts - 1;
    struct Case {
        const char* what;
        PieceFacts piece;
        bool noPeerHas, noPeerSends, any;
    };
    const Case cases[] = {
        {"no peer has it", WithPeers(0), true, true, true},
        {"a peer has it", WithPeers(1), false, true, true},
        {"a peer is sending it", WithPeers(1, true), false, false, true},
        {"already had", had, false, false, false},
        {"in a running request", inFlight, false, false, false},
        {"handed over, not yet checked", handed, false, false, false},
        {"server copies failed twice: peers only", failedTwice, false, false, false},
        {"one server copy failed: asked again", failedOnce, true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MayAsk(c.piece, Ask::NoPeerHas), c.noPeerHas) << c.what;
        EXPECT_EQ(MayAsk(c.piece, Ask::NoPeerSends), c.noPeerSends) << c.what;
        EXPECT_EQ(MayAsk(c.piece, Ask::Any), c.any) << c.what;
    }
}

TEST(PieceChoiceTest, ARunStartsAtRandomAmongTheRarest) {
    std::vector<PieceFacts> pieces;
    for (int peers : {2, 1, 3, 1, 2, 1, 3, 2})
        pieces.push_back(WithPeers(peers));
    std::minstd_rand random(7);
    std::set<int> starts;
    for (int i = 0; i < 200; ++i) {
        const PieceRun run = ChooseRun(pieces, Ask::NoPeerSends, kPiece, kPiece, random);
        EXPECT_EQ(run.first, run.last);
        starts.insert(run.first);
    }
    EXPECT_EQ(starts, (std::set<int>{1, 3, 5}));
}

TEST(PieceChoiceTest, ARunGoesOnOverWhatItMayAskForUpToItsSize) {
    std::vector<PieceFacts> pieces(8);
    pieces[5].peersWithIt = 1;  // not for a request of pieces no peer has
    for (int i = 0; i < 3; ++i)
        pieces[static_cast<std::size_t>(i)].had = true;
    std::minstd_rand random(1);
    // Pieces 3 to 7 are as rare; a run from 3 or 4 stops before piece 5.
    for (int i = 0; i < 50; ++i) {
        const PieceRun run = ChooseRun(pieces, Ask::NoPeerHas, kPiece, 8 * kPiece, random);
        ASSERT_FALSE(run.Empty());
        EXPECT_TRUE(run.first == 3 || run.first == 4 || run.first == 6 || run.first == 7);
        EXPECT_EQ(run.last, run.first < 5 ? 4 : 7);
    }
    // Run bytes bound the run, and a piece larger than them is asked whole.
    pieces.assign(8, PieceFacts{});
    for (int i = 0; i < 20; ++i) {
        const PieceRun run = ChooseRun(pieces, Ask::NoPeerHas, kPiece, 3 * kPiece, random);
        EXPECT_EQ(run.last - run.first + 1, std::min(3, 8 - run.first));
        const PieceRun big = ChooseRun(pieces, Ask::NoPeerHas, 4 << 20, 2 << 20, random);
        EXPECT_EQ(big.first, big.last);
    }
    // Nothing left to ask for.
    pieces.assign(4, WithPeers(1, true));
    EXPECT_TRUE(ChooseRun(pieces, Ask::NoPeerHas, kPiece, kPiece, random).Empty());
    EXPECT_TRUE(ChooseRun(pieces, Ask::NoPeerSends, kPiece, kPiece, random).Empty());
    EXPECT_FALSE(ChooseRun(pieces, Ask::Any, kPiece, kPiece, random).Empty());
}

TEST(PieceChoiceTest, RequestsTopUpOnlyAsFarAsTheyMay) {
    using A = std::vector<Ask>;
    struct Case {
        std::size_t toppingUp, topUpRequests;
        A asks;
    };
    const Case cases[] = {
        {0, 0, {Ask::NoPeerHas}},
        {0, 1, {Ask::NoPeerHas, Ask::NoPeerSends}},
        {1, 1, {Ask::NoPeerHas}},
        {1, 2, {Ask::NoPeerHas, Ask::NoPeerSends}},
        {2, 3, {Ask::NoPeerHas, Ask::NoPeerSends, Ask::Any}},
        {3, 3, {Ask::NoPeerHas}},
    };
    for (const Case& c : cases) {
        const AskOrder order = NextAsks(c.toppingUp, c.topUpRequests);
        EXPECT_EQ(A(order.begin(), order.end()), c.asks)
            << c.toppingUp << " of " << c.topUpRequests;
    }
}

TEST(PieceChoiceTest, ARequestEndsOnceItsPiecesComeFromPeers) {
    PieceFacts had;
    had.had = true;
    const std::vector<PieceFacts> allHad = {had, had};
    const std::vector<PieceFacts> peerHasOne = {had, WithPeers(1)};
    const std::vector<PieceFacts> nobodyHasOne = {had, WithPeers(0)};
    EXPECT_TRUE(RunEndsEarly(allHad, false, 3));
    // Peers that turned up with the pieces a request asked for end it...
    EXPECT_TRUE(RunEndsEarly(peerHasOne, true, 0));
    // ... unless peers are too slow, or it was topping up in the first place.
    EXPECT_FALSE(RunEndsEarly(peerHasOne, true, 1));
    EXPECT_FALSE(RunEndsEarly(peerHasOne, false, 0));
    EXPECT_FALSE(RunEndsEarly(nobodyHasOne, true, 0));
}

TEST(PieceChoiceTest, ARequestAsksForHalfASecondAtTheServersPace) {
    EXPECT_EQ(RunBytes({}, kPiece), 512 << 10);  // no request ended yet
    EXPECT_EQ(RunBytes({1 << 20, 1.0}, kPiece), 512 << 10);
    EXPECT_EQ(RunBytes({100 << 20, 1.0}, kPiece), 2 << 20);
    EXPECT_EQ(RunBytes({10 << 10, 1.0}, kPiece), kPiece);
    EXPECT_EQ(RunBytes({100 << 20, 1.0}, 4 << 20), 4 << 20);
    // A short request the server sent in one burst is not its pace.
    ServerPace pace = NextPace({}, 1 << 20, 1.0);
    pace = NextPace(pace, 64 << 10, 0.001);
    EXPECT_LT(pace.bytes / pace.seconds, 1.2 * (1 << 20));
    // A request that brought nothing leaves the pace as it was.
    const ServerPace same = NextPace(pace, 0, 5.0);
    EXPECT_EQ(same.bytes, pace.bytes);
    EXPECT_EQ(same.seconds, pace.seconds);
}

}  // namespace
