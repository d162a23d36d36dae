// Budgeted I/O actions over real loopback sockets, with the once-a-second
// refill driven by hand: exact bytes per second, returned grants, blocked
// directions resumed by re-arming, shared process budgets and the type table.
#include <gtest/gtest.h>


#include <algorithm>
#include <deque>
#include <string>
#include <thread>

#include "NetTestSupport.h"
#include "ostra/norvikqos/core/cpCQoS.h"
#include "ostra/norvikqos/qos/cpCQoSOwnContextAction.h"

using namespace nettest;
namespace sock = platform::sock;

namespace {

// Cycles a to z starting at offset, so a later slice continues an earlier one. Pattern(500, 1324)
// begins at 1324 % 26 = 24, which is 'y', exactly where Pattern(1324) stopped, and together they
// equal Pattern(1824).
std::string Pattern(size_t size, size_t offset = 0) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (offset + i) % 26);
    return bytes;
}

// One connection under test: its context, the layer whose received bytes and log the tests read,
// the accepted socket on the far side, and what that socket has read.
struct Peer {
    qvSmartPtr<cpCQoSContext> context;
    TestLayer* layer = nullptr;
    sock::Handle peer = sock::kInvalidHandle;
    std::string peerGot;  // what the peer has read so far
};

class BandwidthTest : public ::testing::Test, public NetFixture {
  protected:
    ~BandwidthTest() override {
        for (Peer& p : peers_) {
            if (p.context)
                static_cast<void>(p.context->Close());
            sock::Close(p.peer);
        }
        // The process budget belongs to the cpCQoS singleton and outlives the test. It is reset
        // here so that a limit set by one test does not throttle the next.
        cpCQoS::Instance()->ProcessBudget() = cpCQoS::Budget{};
    }

    // A connected context under the given action, limits set when it has its own.
    // With wholeSeconds the limits are set after a first limit of 0, so they
    // count from the next refill and each test counts whole seconds; otherwise
    // a first limit is good at once for what is left of the current second.
    Peer& Open(int32_t type, uint32_t receiveLimit = 0, uint32_t sendLimit = 0,
               bool wholeSeconds = true) {
        // A deque keeps references to earlier peers valid as more are added, which matters because
        // the tests hold on to what Open returns.
        Peer& p = peers_.emplace_back();
        p.context = MakeContext(0, &p.layer);
        EXPECT_EQ(p.context->SetAction(type), qv::kOk);
        if (wholeSeconds) {
            EXPECT_EQ(p.context->SetActionParameter(cpQoSAction::kDirectionReceive, 0), qv::kOk);
            EXPECT_EQ(p.context->SetActionParameter(cpQoSAction::kDirectionSend, 0), qv::kOk);
        }
        EXPECT_EQ(p.context->SetActionParameter(cpQoSAction::kDirectionReceive, receiveLimit), qv::kOk);
        EXPECT_EQ(p.context->SetActionParameter(cpQoSAction::kDirectionSend, sendLimit), qv::kOk);
        EXPECT_EQ(p.context->Connect(listener.Address()), qv::kOk);
        p.peer = listener.Accept();
        // Waits for the layer's first log entry, which shows the connection is up, before the test
        // starts sending.
        EXPECT_TRUE(RunUntil([&] { return !p.layer->log.empty(); }));
        return p;
    }
    // Own reads the budgets of an own-limit action. Low is used for the blocked flags with every
    // action type in these tests.
    static const cpCQoSOwnContextAction* Own(const Peer& p) {
        return dynamic_cast<const cpCQoSOwnContextAction*>(p.context->Action());
    }
    static const cpCQoSLowContextAction* Low(const Peer& p) {
        return dynamic_cast<const cpCQoSLowContextAction*>(p.context->Action());
    }
    // One second of clock and the timer pass: the registry's one-second timer
    // refills and steps every context, as on the worker thread.
    void Refill() { AdvanceAndTick(1000); }
    // Always runs the loop for the full time, since the condition never holds.
    void RunFor(int ms) {
        RunUntil([] { return false; }, ms);
    }
    // Runs the loop briefly and collects what every peer received meanwhile.
    void Settle(int ms = 60) {
        // Once the loop has run, each peer socket is drained with non-blocking reads until a read
        // returns nothing, so peerGot holds everything sent so far.
        Spin(10);
        RunFor(ms);
        for (Peer& p : peers_) {
            char buffer[65536];
            long n;
            while ((n = tvxtest::ReceiveNow(static_cast<tvxtest::TestSocket>(p.peer), buffer,
                                            sizeof buffer)) > 0)
                p.peerGot.append(buffer, static_cast<size_t>(n));
        }
    }

    Listener listener{16};
    std::deque<Peer> peers_;
};

TEST_F(BandwidthTest, OwnReceiveLimitGivesExactlyTheLimitEachSecondInOrder) {
    Peer& p = Open(cpQoSAction::kOwnReceiveOnly, 2048);
    const std::string sent = Pattern(10000);
    SendAll(p.peer, sent);
    // Before the first refill there is no budget: the read event takes nothing.
    ASSERT_TRUE(RunUntil([&] { return Low(p)->IsReceiveBlocked(); }));
    EXPECT_EQ(p.layer->received.size(), 0u);

    for (size_t second = 1; second <= 3; ++second) {
        SCOPED_TRACE(second);
        Refill();
        // Each refill allows exactly 2048 more bytes. The wait stops once the total reaches that,
        // and the settle then shows nothing more arrives, the read is blocked again and the whole
        // limit is used.
        ASSERT_TRUE(RunUntil([&] { return p.layer->received.size() >= 2048 * second; }));
        Settle();
        EXPECT_EQ(p.layer->received.size(), 2048 * second);
        EXPECT_TRUE(Low(p)->IsReceiveBlocked());
        EXPECT_EQ(Own(p)->ReceiveBudget().used, 2048u);
    }
    // The bytes arrive in order and without gaps: the first 6144 of the 10000.
    EXPECT_EQ(p.layer->received, sent.substr(0, 3 * 2048));
}

TEST(BandwidthGrantTest, ReadBlocksScaleWithTheOwnLimit) {
    struct Case {
        uint32_t limit;
        uint32_t block;
    };
    // The cases fit a block of limit/64 held between 1024 and 65536. For example, 393216/64 =
    // 6144, 4194304/64 = 65536, and 104857600 stays at 65536.
    const Case cases[] = {{0, 1024},      {1500, 1024},     {2048, 1024},
                          {393216, 6144}, {4194304, 65536}, {104857600, 65536}};
    for (const Case& c : cases) {
        cpSocketRecordPtr record;
        cpQoSChunk chunk;
        cpQoSReceiveBuffer buffer;
        // The action is built on its own from default parts, with no connection, only to read the
        // block size it derives from the limit.
        cpCQoSOwnContextAction action(record, chunk, buffer);
        action.SetParameter(cpQoSAction::kDirectionReceive, c.limit);
        EXPECT_EQ(action.ReceiveBlock(), c.block) << c.limit;
    }
}

TEST_F(BandwidthTest, FirstLimitIsGoodForTheRestOfTheCurrentSecond) {
    // A new connection gets its limit's share of what is left of the second
    // at once, instead of standing still until the refill.
    clock->Advance(250);
    const uint32_t left = cpCQoS::Instance()->MsUntilNextSecond();
    ASSERT_GT(left, 0u);
    ASSERT_LT(left, 1000u);
    // This is the limit's share of the time left in the second. With 750 ms left, 2048 * 750 /
    // 1000 = 1536 bytes are allowed before the first refill.
    const size_t share = 2048u * left / 1000u;
    // wholeSeconds is false, so the limit is set without the zero first and applies at once.
    Peer& p = Open(cpQoSAction::kOwnReceiveOnly, 2048, 0, false);
    SendAll(p.peer, Pattern(10000));
    ASSERT_TRUE(RunUntil([&] { return Low(p)->IsReceiveBlocked(); }));
    EXPECT_EQ(p.layer->received.size(), share);
    Refill();
    ASSERT_TRUE(RunUntil([&] { return p.layer->received.size() >= share + 2048u; }));
    Settle();
    EXPECT_EQ(p.layer->received.size(), share + 2048u);
}

TEST_F(BandwidthTest, BudgetLeftByAnEarlierConnectionCapsTheCurrentSecond) {
    clock->Advance(250);
    Peer& p = Open(cpQoSAction::kOwnReceiveOnly, 2048, 0, false);
    // The 100 bytes left over set the current second's allowance in place of the share. The full
    // limit comes with the next refill.
    EXPECT_EQ(p.context->SetActionParameter(cpQoSAction::kDirectionReceiveLeft, 100), qv::kOk);
    SendAll(p.peer, Pattern(10000));
    ASSERT_TRUE(RunUntil([&] { return Low(p)->IsReceiveBlocked(); }));
    EXPECT_EQ(p.layer->received.size(), 100u);
    Refill();
    ASSERT_TRUE(RunUntil([&] { return p.layer->received.size() >= 100u + 2048u; }));
    Settle();
    EXPECT_EQ(p.layer->received.size(), 100u + 2048u);
}

TEST_F(BandwidthTest, ShortReadGivesBackTheRestOfItsGrantForTheSameSecond) {
    Peer& p = Open(cpQoSAction::kOwnReceiveOnly, 1500);
    SendAll(p.peer, Pattern(1324));
    ASSERT_TRUE(RunUntil([&] { return Low(p)->IsReceiveBlocked(); }));
    Refill();
    // Grants of 1024 and 476; the second read finds only 300 bytes.
    ASSERT_TRUE(RunUntil([&] { return p.layer->received.size() == 1324; }));
    // The second read was granted 476 but found 300, so 176 went back to the budget and the
    // direction stays open, with 1024 + 300 = 1324 used.
    EXPECT_EQ(Own(p)->ReceiveBudget().budget, 176u);
    EXPECT_EQ(Own(p)->ReceiveBudget().used, 1324u);
    EXPECT_FALSE(Low(p)->IsReceiveBlocked());

    // Of the 500 new bytes only 176 fit this second, for 1500 in all and a budget of 0. The
    // remaining 324 wait for the refill, which brings the total to 1824.
    SendAll(p.peer, Pattern(500, 1324));
    ASSERT_TRUE(RunUntil([&] { return p.layer->received.size() >= 1500; }));
    Settle();
    EXPECT_EQ(p.layer->received.size(), 1500u);
    EXPECT_EQ(Own(p)->ReceiveBudget().budget, 0u);
    EXPECT_TRUE(Low(p)->IsReceiveBlocked());

    Refill();
    ASSERT_TRUE(RunUntil([&] { return p.layer->received.size() == 1824; }));
    EXPECT_EQ(p.layer->received, Pattern(1824));
}

TEST_F(BandwidthTest, SendLimitZeroKeepsDataQueuedUntilALimitIsSet) {
    Peer& p = Open(cpQoSAction::kOwnSendOnly, 0, 0);
    const std::string data = Pattern(5000);
    EXPECT_EQ(p.context->Send(data.data(), static_cast<uint32_t>(data.size())), qv::kOk);
    for (int i = 0; i < 3; ++i) {
        Refill();
        Settle();
    }
    EXPECT_TRUE(p.peerGot.empty());
    uint32_t length = 0;
    // With a null buffer the call reports only the queued length: all 5000 bytes are still
    // waiting.
    EXPECT_TRUE(qv::Succeeded(p.context->GetSendBuffer(nullptr, &length)));
    EXPECT_EQ(length, 5000u);

    // A new limit counts from the next refill.
    EXPECT_EQ(p.context->SetActionParameter(cpQoSAction::kDirectionSend, 4096), qv::kOk);
    Settle();
    EXPECT_TRUE(p.peerGot.empty());
    Refill();
    Settle();
    // The first second under the new limit sends 4096, and the remaining 904 go out with the next
    // refill.
    EXPECT_EQ(p.peerGot.size(), 4096u);
    Refill();
    Settle();
    EXPECT_EQ(p.peerGot, data);
}

TEST_F(BandwidthTest, BlockedBothWaysResumesReceivingFirstAndSendingOnceReceiveIsClear) {
    Peer& p = Open(cpQoSAction::kOwn, 1024, 1024);
    SendAll(p.peer, Pattern(1024));
    const std::string out = Pattern(2048, 7);
    EXPECT_EQ(p.context->Send(out.data(), static_cast<uint32_t>(out.size())), qv::kOk);
    // Both directions start blocked: the inbound 1024 and the outbound 2048 wait for the first
    // refill.
    ASSERT_TRUE(RunUntil([&] { return Low(p)->IsReceiveBlocked() && Low(p)->IsSendBlocked(); }));

    struct Step {
        size_t received;
        size_t sent;
    };
    // Refill 1 takes the receive flag (set again once the 1024 are read),
    // refill 2 takes it once more, refill 3 finds it clear and resumes sending.
    const Step steps[] = {{1024, 0}, {1024, 0}, {1024, 1024}, {1024, 2048}};
    int refill = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(++refill);
        Refill();
        Settle();
        EXPECT_EQ(p.layer->received.size(), step.received);
        EXPECT_EQ(p.peerGot.size(), step.sent);
    }
    EXPECT_EQ(p.peerGot, out);
}

TEST_F(BandwidthTest, ProcessReceiveBudgetIsSharedByAllProcessBudgetContexts) {
    cpCQoS::Budget& budget = cpCQoS::Instance()->ProcessBudget();
    budget.receiveLimit = 3000;
    // These contexts draw their receive budget from the shared process budget, so Open passes no
    // limits of their own.
    Peer& a = Open(cpQoSAction::kLowServerReceiveOnly);
    Peer& b = Open(cpQoSAction::kLowServerReceiveOnly);
    SendAll(a.peer, Pattern(4000));
    SendAll(b.peer, Pattern(4000));
    ASSERT_TRUE(RunUntil([&] { return Low(a)->IsReceiveBlocked() && Low(b)->IsReceiveBlocked(); }));

    // Two contexts with 4000 bytes each share 3000 a second. That gives 3000 after one refill,
    // 6000 after two, and all 8000 after the third, when only 2000 are left to read.
    for (size_t second = 1; second <= 2; ++second) {
        SCOPED_TRACE(second);
        Refill();
        Settle();
        const size_t got = a.layer->received.size() + b.layer->received.size();
        EXPECT_EQ(got, 3000 * second);
        EXPECT_EQ(budget.receiveUsed, 3000u);
        // Whoever read first took the whole second; the other found nothing left.
        if (second == 1) {
            EXPECT_EQ(std::min(a.layer->received.size(), b.layer->received.size()), 0u);
        }
    }
    Refill();
    Settle();
    EXPECT_EQ(a.layer->received.size() + b.layer->received.size(), 8000u);
}

TEST_F(BandwidthTest, EachTypeThrottlesItsDirectionsFromItsBudgetSource) {
    // Every budget at 0: a throttled direction moves nothing, a free one all.
    cpCQoS::Budget& budget = cpCQoS::Instance()->ProcessBudget();
    budget.receiveLimit = budget.sendLimit = 0;
    struct Case {
        int32_t type;
        bool receiveThrottled;
        bool sendThrottled;
    };
    const Case cases[] = {
        {cpQoSAction::kHigh, false, false},
        {cpQoSAction::kLowServer, true, true},
        {cpQoSAction::kLowServerReceiveOnly, true, false},
        {cpQoSAction::kLowServerSendOnly, false, true},
        {cpQoSAction::kOwn, true, true},
        {cpQoSAction::kOwnReceiveOnly, true, false},
        {cpQoSAction::kOwnSendOnly, false, true},
    };
    const std::string data = Pattern(20000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case adds a new connection, and the fixture's destructor closes them all.
        Peer& p = Open(c.type);
        EXPECT_EQ(p.context->Action()->Type(), c.type);
        SendAll(p.peer, data);
        EXPECT_EQ(p.context->Send(data.data(), static_cast<uint32_t>(data.size())), qv::kOk);
        Refill();
        Settle();
        EXPECT_EQ(p.layer->received.size(), c.receiveThrottled ? 0u : data.size());
        EXPECT_EQ(p.peerGot.size(), c.sendThrottled ? 0u : data.size());
    }
    // Types 0, 8 and -1 are refused: Initialize fails, no action exists afterwards, and a
    // parameter cannot be set.
    for (const int32_t unknown : {0, 8, -1}) {
        qvSmartPtr<cpCQoSContext> context;
        ASSERT_TRUE(context.CreateInstance(qvClassId::kQoSContext));
        EXPECT_EQ(context->Initialize(unknown, 0, nullptr), qv::kFail);
        EXPECT_EQ(context->Action(), nullptr);
        EXPECT_EQ(context->SetActionParameter(cpQoSAction::kDirectionReceive, 1), qv::kFail);
        static_cast<void>(context->Close());
    }
}

TEST_F(BandwidthTest, SameTypeKeepsTheActionAndAnotherTypeStartsFromZero) {
    Peer& p = Open(cpQoSAction::kOwnReceiveOnly, 2048);
    Refill();
    SendAll(p.peer, Pattern(1024));
    ASSERT_TRUE(RunUntil([&] { return p.layer->received.size() == 1024; }));
    const cpCQoSContextAction* before = p.context->Action();
    // Setting the same type again keeps the action object and its state, so 1024 of this second's
    // 2048 are still unspent.
    EXPECT_EQ(p.context->SetAction(cpQoSAction::kOwnReceiveOnly), qv::kOk);
    EXPECT_EQ(p.context->Action(), before);
    EXPECT_EQ(Own(p)->ReceiveBudget().budget, 1024u);
    EXPECT_EQ(Own(p)->ReceiveBudget().limit, 2048u);

    // A different type replaces the action, and its limit and budget start at 0. The 500 bytes
    // sent next therefore stay unread until a limit is set and a refill comes.
    EXPECT_EQ(p.context->SetAction(cpQoSAction::kOwn), qv::kOk);
    EXPECT_EQ(Own(p)->Type(), cpQoSAction::kOwn);
    EXPECT_EQ(Own(p)->ReceiveBudget().limit, 0u);
    EXPECT_EQ(Own(p)->ReceiveBudget().budget, 0u);
    SendAll(p.peer, Pattern(500));
    Refill();
    Settle();
    EXPECT_EQ(p.layer->received.size(), 1024u);
    EXPECT_EQ(p.context->SetActionParameter(cpQoSAction::kDirectionReceive, 4096), qv::kOk);
    Refill();
    Settle();
    // This is the 1024 from before plus the 500 read after the new limit's first refill.
    EXPECT_EQ(p.layer->received.size(), 1524u);
}

TEST_F(BandwidthTest, PeerThatClosesWhileThrottledIsReadToTheEndBeforeTheClose) {
    Peer& p = Open(cpQoSAction::kOwnReceiveOnly, 2048);
    const std::string sent = Pattern(5000);
    SendAll(p.peer, sent);
    CloseGraceful(p.peer);
    // The handle is cleared so the destructor does not close the socket a second time.
    p.peer = sock::kInvalidHandle;
    // Each refill reads 2048: first 2048, then 4096, then the last 904 for 5000. The close is
    // reported only after that.
    for (const size_t expected : {2048u, 4096u, 5000u}) {
        Refill();
        ASSERT_TRUE(RunUntil([&] { return p.layer->received.size() >= expected; }));
        EXPECT_EQ(p.layer->received.size(), expected);
    }
    ASSERT_TRUE(RunUntil([&] { return StateOf(p.context.Get()) == qvContextState::kClosed; }));
    EXPECT_EQ(p.layer->received, sent);
    EXPECT_EQ(p.layer->log.back(), "closed");
}

TEST_F(BandwidthTest, LargeBudgetStillHandsBackAfterAboutOneMebibytePerReadEvent) {
    // 0x6400000 is 104857600 bytes a second, far more than the 4 MiB sent, so the budget does not
    // run out during the test.
    Peer& p = Open(cpQoSAction::kOwnReceiveOnly, 0x6400000);
    Refill();
    constexpr size_t kTotal = 4u << 20;
    const sock::Handle peer = p.peer;
    // The send runs on another thread because writing 4 MiB can block until the loop reads, and
    // this thread must keep running that loop.
    std::thread sender([peer] { SendAll(peer, std::string(kTotal, 'x')); });
    const bool all = RunUntil([&] { return p.layer->received.size() == kTotal; }, 5000);
    // The thread is joined before the assert, since a failed ASSERT returns from the test and
    // destroying a joinable std::thread terminates the program.
    sender.join();
    ASSERT_TRUE(all) << p.layer->received.size() << " of " << kTotal << " bytes arrived";
    size_t largest = 0;
    // Each "recv:" entry in the layer's log carries the byte count of one read. The largest must
    // stay within the receive limit plus one large block.
    for (const std::string& entry : p.layer->log) {
        if (entry.rfind("recv:", 0) == 0)
            largest = std::max<size_t>(largest, std::stoul(entry.substr(5)));
    }
    EXPECT_LE(largest, cpQoSAction::kReceiveLimit + cpQoSAction::kLargeReceiveBlock);
}

}  // namespace
