// Connection contexts over real loopback sockets: connect outcomes, timeouts,
// framing left in the buffer, the send queue and the peer's close.
#include <gtest/gtest.h>

#include "support/PrivateNetwork.h"


#include <algorithm>
#include <string>

#include "NetTestSupport.h"
#include "ostra/norvikqos/core/cpCHostCache.h"
#include "ostra/norvikqos/core/cpCQoS.h"
#include "platform/Resolver.h"
#include "support/HeldResolver.h"

using namespace nettest;
namespace st = qvContextState;

namespace {

// A port on 127.0.0.1 where nothing listens.
uint16_t ClosedPort() {
    // The port comes from a listener that exists only for this call, so callers get a port number
    // without keeping anything bound to it.
    Listener probe;
    return probe.Port();
}

// Holds what Connect hands back: the context, the test layer that MakeContext reported for it, and
// the accepted socket on the listener's side, which each test closes itself.
struct Connected {
    qvSmartPtr<cpCQoSContext> context;
    TestLayer* layer = nullptr;
    platform::sock::Handle peer = platform::sock::kInvalidHandle;
};

class ContextTest : public ::testing::Test, public NetFixture {
  protected:
    // Makes a context with the given watch flags, connects it to the fixture's listener and
    // accepts the peer. It then drives the loop until the layer has logged exactly "connected", so
    // callers start from a finished connection.
    Connected Connect(uint32_t watch) {
        Connected c;
        c.context = MakeContext(watch, &c.layer);
        EXPECT_EQ(c.context->Connect(listener.Address()), qv::kOk);
        c.peer = listener.Accept();
        // The accept alone does not mean the context has seen its connect complete, so the loop
        // runs until the layer logs something.
        EXPECT_TRUE(RunUntil([&] { return !c.layer->log.empty(); }));
        EXPECT_EQ(c.layer->log, (std::vector<std::string>{"connected"}));
        // Clearing the log here means each test's later comparisons count only what happens after
        // the connection.
        c.layer->log.clear();
        return c;
    }
    // Reads what the peer has without blocking.
    static void Drain(platform::sock::Handle peer, std::string& into) {
        // Reads 64 KiB at most per pass, so a larger backlog takes several turns of the loop. A
        // result of zero or less ends the drain, which covers both "nothing right now" and a
        // closed peer, so callers poll it inside RunUntil.
        char buffer[65536];
        for (;;) {
            const long n = tvxtest::ReceiveNow(static_cast<tvxtest::TestSocket>(peer), buffer,
                                               sizeof buffer);
            if (n <= 0)
                return;
            into.append(buffer, static_cast<size_t>(n));
        }
    }
    Listener listener;
};

// Runs the same refused connect twice: once watching for connect failures and once with no watch
// flags, to show that only the flag decides whether event 1 reaches the layer.
TEST_F(ContextTest, RefusedConnectFailsAtOnceAndEventOneOnlyWithWatchFlag) {
    for (const uint32_t watch : {qvWatch::kConnectFailed, 0u}) {
        SCOPED_TRACE(watch);
        TestLayer* layer = nullptr;
        auto context = MakeContext(watch, &layer);
        // Connect reports kOk even though the port refuses; the refusal arrives later as a state
        // change, which is why the state is still kConnecting right after.
        EXPECT_EQ(context->Connect(cpAddress{kLoopback, ClosedPort()}), qv::kOk);
        EXPECT_EQ(StateOf(context.Get()), st::kConnecting);
        ASSERT_TRUE(RunUntil([&] { return StateOf(context.Get()) != st::kConnecting; }));
        EXPECT_EQ(StateOf(context.Get()), st::kConnectFailed);
        // Spinning lets any deferred delivery run. With the flag, the layer sees event 1 and then
        // "closed". Without it, the context stays in kConnectFailed with nothing logged, so the
        // test closes it by hand.
        Spin(10);
        if (watch) {
            EXPECT_EQ(StateOf(context.Get()), st::kClosed);
            EXPECT_EQ(layer->log, (std::vector<std::string>{"event:1", "closed"}));
        } else {
            EXPECT_EQ(StateOf(context.Get()), st::kConnectFailed);
            EXPECT_TRUE(layer->log.empty());
            static_cast<void>(context->Close());
        }
    }
}

TEST_F(ContextTest, ConnectThatNeverCompletesEndsAtTheConnectTimeout) {
    // A listener whose accept queue is full drops further handshakes, so the
    // next connect stays pending without any traffic leaving the machine.
    Listener full(0);
    // The filler's connect takes the single place in the full listener's accept queue, so the
    // context's own connect after it stays pending.
    platform::sock::Handle filler = platform::sock::kInvalidHandle;
    platform::sock::Create(platform::sock::kStream, filler);
    ASSERT_EQ(platform::sock::Connect(filler, kLoopback, full.Port()), qv::kOk);

    TestLayer* layer = nullptr;
    auto context = MakeContext(qvWatch::kConnectFailed, &layer);
    EXPECT_EQ(context->Connect(full.Address()), qv::kOk);
    Spin(10);
    AdvanceAndTick(4980);  // the timer may fire up to 10 ms early, not more
    Spin(5);
    // At 4980 ms of manual time the attempt is still pending. The further 20 ms on the next line
    // reach 5000 ms, where it turns into kConnectFailed.
    EXPECT_EQ(StateOf(context.Get()), st::kConnecting);
    AdvanceAndTick(20);
    EXPECT_EQ(StateOf(context.Get()), st::kConnectFailed);
    // Failing and closing are separate steps: the close comes on a later loop pass, after event 1
    // has been delivered.
    ASSERT_TRUE(RunUntil([&] { return StateOf(context.Get()) == st::kClosed; }));
    EXPECT_EQ(layer->log, (std::vector<std::string>{"event:1", "closed"}));
    platform::sock::Close(filler);
}

// The clock stands still, so the connect timer cannot end this attempt: the
// failure comes from the network's answer, as soon as it arrives.
TEST_F(ContextTest, ConnectToAnUnreachableNetworkFailsAtOnceWithEventOne) {
    // why collects the reason when setting up the namespace or its route fails, and unreachable
    // receives the address that the route leaves unreachable.
    std::string why;
    uint32_t unreachable = 0;
    if (!tvxtest::kHasPrivateNetworks)
        GTEST_SKIP() << "routes an unreachable network in a network namespace, which is Linux's";
    ASSERT_TRUE(tvxtest::EnterPrivateNetwork(why)) << "needs a network namespace: " << why;
    ASSERT_TRUE(tvxtest::RouteToUnreachableNetwork(unreachable, why)) << why;
    TestLayer* layer = nullptr;
    auto context = MakeContext(qvWatch::kConnectFailed, &layer);
    // Port 80 on the unreachable address. With no clock movement, only the route's rejection can
    // end this attempt.
    EXPECT_EQ(context->Connect(cpAddress{unreachable, 80}), qv::kOk);
    EXPECT_EQ(StateOf(context.Get()), st::kConnecting);
    ASSERT_TRUE(RunUntil([&] { return StateOf(context.Get()) == st::kClosed; }));
    EXPECT_EQ(layer->log, (std::vector<std::string>{"event:1", "closed"}));
}

// When Connect itself fails, it returns the failure and the state is already kConnectFailed. The
// close still goes through the deferred event 32 before "closed" is logged.
TEST_F(ContextTest, SynchronousConnectErrorClosesThroughEventThirtyTwo) {
    TestLayer* layer = nullptr;
    auto context = MakeContext(qvWatch::kSocketError, &layer);
    // The limited broadcast address is refused by the local stack at once.
    EXPECT_TRUE(qv::Failed(context->Connect(cpAddress{0xFFFFFFFFu, 80})));
    EXPECT_EQ(StateOf(context.Get()), st::kConnectFailed);
    ASSERT_TRUE(RunUntil([&] { return StateOf(context.Get()) == st::kClosed; }));
    EXPECT_EQ(layer->log, (std::vector<std::string>{"event:32", "closed"}));
}

TEST_F(ContextTest, ReceiveTimeoutGivesExactlyOneEventFourAndAReadCancelsIt) {
    auto c = Connect(qvWatch::kReceiveTimeout);
    const int32_t timeout = 2;
    // A receive timeout of 2, with the steps below taken by Seconds, so the event needs an idle
    // period of more than two steps.
    EXPECT_EQ(c.context->SetTimeout(qvTimeoutKind::kReceive, &timeout), qv::kOk);

    Seconds(2);
    Spin(5);
    EXPECT_TRUE(c.layer->log.empty());
    // Two idle steps give no event; the third step, the first one past the timeout, queues event
    // 4.
    Seconds(1);  // the first step after the timeout was reached
    ASSERT_TRUE(RunUntil([&] { return !c.layer->log.empty(); }));
    // Six more idle steps add nothing, so one idle stretch yields one event 4, and the timeout
    // does not close the context.
    Seconds(6);
    Spin(10);
    EXPECT_EQ(c.layer->log, (std::vector<std::string>{"event:4"}));
    EXPECT_NE(StateOf(c.context.Get()), st::kClosed);

    // A read between queueing and delivery cancels the event.
    c.layer->log.clear();
    // The peer's byte is read normally and logged as "recv:1". The next three idle steps then
    // queue another timeout event.
    SendAll(c.peer, "x");
    ASSERT_TRUE(RunUntil([&] { return c.layer->received == "x"; }));
    Seconds(3);
    c.context->OnReadable();  // a read event before the queued event arrives
    Spin(10);
    // Only the read's entry is in the log: the direct OnReadable call before delivery cancelled
    // the queued event 4.
    EXPECT_EQ(c.layer->log, (std::vector<std::string>{"recv:1"}));
    platform::sock::Close(c.peer);
}

TEST_F(ContextTest, PartialMessageStaysInTheBufferAndIsAppendedTo) {
    auto c = Connect(0);
    // The test layer takes only whole 14-byte messages, so anything shorter stays in the receive
    // buffer.
    c.layer->messageSize = 14;
    SendAll(c.peer, "abc");
    ASSERT_TRUE(RunUntil([&] { return c.context->ReceiveBuffer().Length() == 3; }));
    Spin(5);
    EXPECT_TRUE(c.layer->received.empty());

    // 16 bytes arrive. The first 11 join "abc" to make one 14-byte message (3 + 11), and the last
    // 5 bytes begin the next message, which stays buffered.
    SendAll(c.peer, "defghijklmnVWXYZ");  // completes the first message, starts a second
    ASSERT_TRUE(RunUntil([&] { return c.layer->received.size() == 14; }));
    EXPECT_EQ(c.layer->received, "abcdefghijklmn");
    const auto& rest = c.context->ReceiveBuffer();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rest.Data()), rest.Length()), "VWXYZ");
    platform::sock::Close(c.peer);
}

// A layer that takes everything leaves the buffer empty but keeps its block,
// so the next read event writes into the same, already mapped memory, until
// the context closes.
TEST_F(ContextTest, ReceiveStorageIsKeptBetweenReadsAndGivenBackAtClose) {
    auto c = Connect(0);
    const std::string first(200000, 'a');
    // 200000 bytes, so the data comes through several read events and the buffer has to hold a
    // real block.
    SendAll(c.peer, first);
    ASSERT_TRUE(RunUntil([&] { return c.layer->received.size() == first.size(); }));
    const auto& buffer = c.context->ReceiveBuffer();
    EXPECT_EQ(buffer.Length(), 0u);
    ASSERT_TRUE(buffer.HasStorage());
    // The block's address and capacity are recorded so the next read can be checked to reuse them
    // rather than take fresh storage.
    const uint8_t* block = buffer.Data();
    const uint32_t capacity = buffer.Capacity();

    SendAll(c.peer, "more");
    ASSERT_TRUE(RunUntil([&] { return c.layer->received.size() == first.size() + 4; }));
    EXPECT_EQ(c.layer->received.substr(first.size()), "more");
    EXPECT_EQ(buffer.Data(), block);
    EXPECT_EQ(buffer.Capacity(), capacity);

    // Closed, it reads no more: the block goes at once, not with the context's
    // deferred release.
    static_cast<void>(c.context->Close());
    // buffer is still a valid reference because c.context keeps the context alive; only its
    // storage is gone after Close.
    EXPECT_FALSE(buffer.HasStorage());
    platform::sock::Close(c.peer);
}

// MakeContext without a layer pointer builds a context with no layers. Nothing consumes the bytes,
// so they pile up: 3 after "one", then 6 after "two".
TEST_F(ContextTest, NoLayersMeansBytesAccumulateInTheBuffer) {
    Connected c;
    c.context = MakeContext(0);
    EXPECT_EQ(c.context->Connect(listener.Address()), qv::kOk);
    c.peer = listener.Accept();
    SendAll(c.peer, "one");
    ASSERT_TRUE(RunUntil([&] { return c.context->ReceiveBuffer().Length() == 3; }));
    SendAll(c.peer, "two");
    ASSERT_TRUE(RunUntil([&] { return c.context->ReceiveBuffer().Length() == 6; }));
    platform::sock::Close(c.peer);
}

TEST_F(ContextTest, TwoChunksQueuedWhenTheQueueRunsEmptyGoOutInOrder) {
    // Large enough that the socket refuses part of them and writable resumes.
    const std::string first(300000, 'A');
    // Each chunk is 300000 bytes.
    const std::string second(300000, 'B');
    auto c = Connect(0);
    bool queued = false;
    // Queues both chunks only on the first kSendDrained event. The queued flag stops later drained
    // events from sending the data again.
    c.layer->onEvent = [&](int32_t code) {
        if (code != qvContextEvent::kSendDrained || queued)
            return;
        queued = true;
        c.layer->SendDown(nwDataChunk{reinterpret_cast<const uint8_t*>(first.data()),
                                      static_cast<uint32_t>(first.size())});
        c.layer->SendDown(nwDataChunk{reinterpret_cast<const uint8_t*>(second.data()),
                                      static_cast<uint32_t>(second.size())});
    };
    // Watching for kSendDrained and then rearming makes the context see the socket as writable
    // with an empty queue, which raises the first drained event.
    static_cast<void>(c.context->SetWatchFlags(qvWatch::kSendDrained));
    EXPECT_EQ(c.context->RearmEvents(), qv::kOk);  // writable again: the sender finds the queue empty

    std::string got;
    // The second argument gives this wait a longer limit, because 600000 bytes have to pass
    // through the socket while the test drains them.
    ASSERT_TRUE(RunUntil(
        [&] {
            Drain(c.peer, got);
            return got.size() >= first.size() + second.size();
        },
        5000));
    // EXPECT_TRUE instead of EXPECT_EQ, so a failure does not print both 600000-byte strings.
    EXPECT_TRUE(got == first + second);
    platform::sock::Close(c.peer);
}

TEST_F(ContextTest, DataQueuedBeforeConnectGoesOutRightAfterTheLayersAreTold) {
    TestLayer* layer = nullptr;
    auto context = MakeContext(0, &layer);
    // Send before Connect is accepted and queued: GetSendBuffer then reports the 5 bytes as
    // pending.
    EXPECT_EQ(context->Send("hello", 5), qv::kOk);
    uint32_t pending = 0;
    const uint8_t* data = nullptr;
    EXPECT_TRUE(qv::Succeeded(context->GetSendBuffer(&data, &pending)));
    EXPECT_EQ(pending, 5u);

    std::string seenWhenConnected = "unset";
    platform::sock::Handle peer = platform::sock::kInvalidHandle;
    // When the layers are told of the connection, this records how many bytes are still pending
    // and sends "!" down behind them.
    layer->onConnected = [&] {
        uint32_t length = 0;
        static_cast<void>(context->GetSendBuffer(nullptr, &length));
        seenWhenConnected = std::to_string(length);
        layer->SendDown(nwDataChunk{reinterpret_cast<const uint8_t*>("!"), 1});
    };
    EXPECT_EQ(context->Connect(listener.Address()), qv::kOk);
    peer = listener.Accept();
    std::string got;
    ASSERT_TRUE(RunUntil([&] {
        Drain(peer, got);
        return got.size() >= 6;
    }));
    // "hello!" shows the bytes queued before the connect went out first, followed by what the
    // layer sent from onConnected.
    EXPECT_EQ(got, "hello!");
    EXPECT_EQ(seenWhenConnected, "5");  // nothing had gone out before the layers knew
    platform::sock::Close(peer);
}

TEST_F(ContextTest, PeerClosingWithUnreadDataDeliversTheDataFirst) {
    const std::string payload(200000, 'q');
    auto c = Connect(0);
    // Everything is sent and the connection closed before the loop runs again.
    SendAll(c.peer, payload);
    // The graceful close comes after a 200000-byte payload. The context has to read all of it
    // before it sees the end of the stream.
    CloseGraceful(c.peer);
    ASSERT_TRUE(RunUntil([&] { return StateOf(c.context.Get()) == st::kClosed; }));
    // All bytes are delivered, "closed" is the last log entry, and it appears only once, even
    // though the data and the peer's close arrive together.
    EXPECT_EQ(c.layer->received.size(), payload.size());
    EXPECT_EQ(c.layer->log.back(), "closed");
    EXPECT_EQ(std::count(c.layer->log.begin(), c.layer->log.end(), "closed"), 1);
}

TEST_F(ContextTest, PeerResetClosesTheContext) {
    auto c = Connect(0);
    CloseReset(c.peer);
    ASSERT_TRUE(RunUntil([&] { return StateOf(c.context.Get()) == st::kClosed; }));
    EXPECT_EQ(c.layer->log, (std::vector<std::string>{"closed"}));
    // After a reset the context holds no socket record.
    EXPECT_EQ(c.context->Record(), nullptr);
}

TEST_F(ContextTest, DeferredEventForAnotherOrClosedRecordIsDropped) {
    auto c = Connect(qvWatch::kSocketError);
    // RaiseError queues a deferred error event for this context's record.
    static_cast<void>(c.context->RaiseError());
    cpSocketRecord stranger;
    c.context->OnDeferredEvent(stranger.serial);  // meant for another socket: the queue stays
    EXPECT_TRUE(c.layer->log.empty());
    ASSERT_TRUE(RunUntil([&] { return StateOf(c.context.Get()) == st::kClosed; }));
    EXPECT_EQ(c.layer->log, (std::vector<std::string>{"event:32", "closed"}));
    platform::sock::Close(c.peer);

    // A second connection checks the other drop path: the context is closed before its queued
    // event is delivered.
    auto d = Connect(qvWatch::kSocketError);
    static_cast<void>(d.context->RaiseError());
    static_cast<void>(d.context->Close());  // the delivery now finds the record gone
    Spin(10);
    // Only "closed" is logged: event 32 found no record on delivery and was dropped.
    EXPECT_EQ(d.layer->log, (std::vector<std::string>{"closed"}));
    platform::sock::Close(d.peer);
}

TEST_F(ContextTest, OperationsOutsideTheirStatesFail) {
    qvSmartPtr<cpCQoSContext> fresh;
    // A context created without Initialize stays in kNew. Close is a no-op, and Connect and
    // RearmEvents both fail.
    ASSERT_TRUE(fresh.CreateInstance(qvClassId::kQoSContext));
    EXPECT_EQ(fresh->Close(), qv::kOk);  // never initialised: nothing happens
    EXPECT_EQ(StateOf(fresh.Get()), st::kNew);
    EXPECT_EQ(fresh->Connect(listener.Address()), qv::kFail);
    EXPECT_EQ(fresh->RearmEvents(), qv::kFail);

    auto context = MakeContext(0);
    // MakeContext has already initialized this context, so a second Initialize fails and the state
    // stays kSocketReady.
    EXPECT_EQ(context->Initialize(cpQoSAction::kHigh, 0, nullptr), qv::kFail);
    EXPECT_EQ(StateOf(context.Get()), st::kSocketReady);
    const auto* action = context->Action();
    EXPECT_EQ(context->SetAction(cpQoSAction::kHigh), qv::kOk);
    EXPECT_EQ(context->Action(), action);  // same type keeps the action
    // An unknown action type is refused and also leaves the context with no action.
    EXPECT_EQ(context->SetAction(99), qv::kFail);
    EXPECT_EQ(context->Action(), nullptr);
    EXPECT_EQ(context->SetActionParameter(0, 5u), qv::kFail);
    // Kind 2 is refused both with a null value and with a real one.
    EXPECT_EQ(context->SetTimeout(2, nullptr), qv::kFail);
    const int32_t value = 3;
    EXPECT_EQ(context->SetTimeout(2, &value), qv::kFail);
    static_cast<void>(context->Close());
    EXPECT_EQ(context->Connect(listener.Address()), qv::kFail);
    // After Close, Send reports kOk but keeps nothing. queued starts at 1, so reading back 0 shows
    // that GetQueuedBytes actually wrote it.
    EXPECT_EQ(context->Send("late", 4), qv::kOk);  // dropped after close
    uint32_t queued = 1;
    EXPECT_TRUE(qv::Succeeded(context->GetQueuedBytes(queued)));
    EXPECT_EQ(queued, 0u);
}

TEST_F(ContextTest, HostNameLimitAndAddressReportsReachTheCache) {
    auto context = MakeContext(0);
    EXPECT_EQ(context->ReportAddressGood(), qv::kFail);  // no host name
    EXPECT_EQ(context->SetHostName(nullptr), qv::kFail);
    // 255 characters is the longest name accepted; 256 is refused, and the earlier name is kept.
    EXPECT_EQ(context->SetHostName(std::string(255, 'h').c_str()), qv::kOk);
    EXPECT_EQ(context->SetHostName(std::string(256, 'x').c_str()), qv::kFail);
    const char* name = nullptr;
    ASSERT_EQ(context->GetHostName(&name), qv::kOk);
    EXPECT_EQ(std::string(name), std::string(255, 'h'));
    EXPECT_EQ(context->GetHostName(nullptr), qv::kFail);

    // The fake resolver answers every name with the same two addresses, the first of which the
    // cache hands out first.
    platform::SetResolver([](const char*, std::vector<uint32_t>& out) {
        out = {0x0A000001u, 0x0A000002u};
        return true;
    });
    uint32_t ip = 0;
    ASSERT_TRUE(cpCHostCache::Instance().Resolve("ctx.test", 8080, ip));
    EXPECT_EQ(ip, 0x0A000001u);
    EXPECT_EQ(context->SetHostName("ctx.test"), qv::kOk);
    // ReportAddressFailed needs a remote address as well as a host name.
    EXPECT_EQ(context->ReportAddressFailed(), qv::kFail);  // no remote address yet
    static_cast<void>(context->SetRemoteAddress(cpAddress{0x0A000002u, 8080}));
    // Reporting the second address as good makes the cache hand it out. Reporting it as failed
    // then puts the first address back in front.
    EXPECT_EQ(context->ReportAddressGood(), qv::kOk);
    ASSERT_TRUE(cpCHostCache::Instance().Resolve("ctx.test", 8080, ip));
    EXPECT_EQ(ip, 0x0A000002u);
    EXPECT_EQ(context->ReportAddressFailed(), qv::kOk);
    ASSERT_TRUE(cpCHostCache::Instance().Resolve("ctx.test", 8080, ip));
    EXPECT_EQ(ip, 0x0A000001u);
    platform::SetResolver(nullptr);
    static_cast<void>(context->Close());
}

TEST_F(ContextTest, RateMetersCountOnlyWhenWatched) {
    auto c = Connect(qvWatch::kCountSent | qvWatch::kCountReceived);
    uint32_t rate = 0;
    // 3000 bytes go out, and 1000 come in. With 500 ms passed, the rates are 3000 / 0.5 s = 6000
    // and 1000 / 0.5 s = 2000 per second.
    EXPECT_EQ(c.context->Send(std::string(3000, 's').data(), 3000), qv::kOk);
    SendAll(c.peer, std::string(1000, 'r'));
    ASSERT_TRUE(RunUntil([&] { return c.layer->received.size() == 1000; }));
    clock->Advance(500);
    ASSERT_EQ(c.context->GetSendRate(rate), qv::kOk);
    EXPECT_EQ(rate, 6000u);
    ASSERT_EQ(c.context->GetReceiveRate(rate), qv::kOk);
    EXPECT_EQ(rate, 2000u);
    ASSERT_EQ(c.context->GetSendRate(rate), qv::kOk);  // reset by the query
    EXPECT_EQ(rate, 0u);
    static_cast<void>(c.context->ClearWatchFlags(qvWatch::kCountSent));
    // Once kCountSent is cleared, the send rate can no longer be queried.
    EXPECT_EQ(c.context->GetSendRate(rate), qv::kFail);
    platform::sock::Close(c.peer);
}

TEST_F(ContextTest, ConnectByNameWaitsWithoutBlockingAndLateAnswersFindNoFreedContext) {
    tvxtest::HeldResolver resolver;
    const char* host = "ctx-wait.test";
    TestLayer* first = nullptr;
    TestLayer* second = nullptr;
    TestLayer* closed = nullptr;
    auto a = MakeContext(qvWatch::kConnectFailed, &first);
    auto b = MakeContext(qvWatch::kConnectFailed, &second);
    auto c = MakeContext(qvWatch::kConnectFailed, &closed);
    auto gone = MakeContext(qvWatch::kConnectFailed);
    // All four contexts wait on the same name, and each enters kResolving without blocking the
    // call.
    for (cpCQoSContext* context : {a.Get(), b.Get(), c.Get(), gone.Get()}) {
        EXPECT_EQ(context->ConnectHost(host, listener.Port()), qv::kOk);
        EXPECT_EQ(StateOf(context), st::kResolving);
    }
    const char* name = nullptr;
    EXPECT_EQ(a->GetHostName(&name), qv::kOk);
    EXPECT_STREQ(name, host);
    // Waits until the held resolver has a lookup for the host in progress, so the closes below
    // happen while it is outstanding.
    ASSERT_TRUE(resolver.WaitForLookups(host));
    static_cast<void>(c->Close());
    static_cast<void>(gone->Close());
    // gone is closed and then released, so the answer arrives for a context that no longer exists.
    // c is closed but still alive and logs only "closed".
    gone.Reset();  // freed while its lookup runs

    resolver.Release();
    ASSERT_TRUE(RunUntil([&] { return !first->log.empty() && !second->log.empty(); }));
    EXPECT_EQ(first->log, (std::vector<std::string>{"connected"}));
    EXPECT_EQ(second->log, (std::vector<std::string>{"connected"}));
    EXPECT_EQ(closed->log, (std::vector<std::string>{"closed"}));
    EXPECT_EQ(resolver.Lookups(host), 1);  // one lookup served every waiter
    const cpAddress* remote = nullptr;
    ASSERT_TRUE(qv::Succeeded(a->GetRemoteAddress(remote)));
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->ip, kLoopback);
    EXPECT_EQ(remote->port, listener.Port());
    // Accepts and closes the two connections that a and b made.
    for (int i = 0; i < 2; ++i)
        platform::sock::Close(listener.Accept());

    // Known now: the next connection to the host connects without a lookup.
    TestLayer* third = nullptr;
    auto d = MakeContext(0, &third);
    EXPECT_EQ(d->ConnectHost(host, listener.Port()), qv::kOk);
    // The name is cached now, so ConnectHost skips kResolving and the lookup count stays at 1.
    EXPECT_NE(StateOf(d.Get()), st::kResolving);
    ASSERT_TRUE(RunUntil([&] { return !third->log.empty(); }));
    EXPECT_EQ(third->log, (std::vector<std::string>{"connected"}));
    EXPECT_EQ(resolver.Lookups(host), 1);
    platform::sock::Close(listener.Accept());
}

TEST_F(ContextTest, NameServerThatNeverAnswersEndsAtTheConnectTimeout) {
    tvxtest::HeldResolver resolver;
    TestLayer* layer = nullptr;
    auto context = MakeContext(qvWatch::kConnectFailed, &layer);
    ASSERT_EQ(context->ConnectHost("ctx-hang.test", listener.Port()), qv::kOk);
    ASSERT_TRUE(resolver.WaitForLookups("ctx-hang.test"));
    // The same 5000 ms limit as a pending connect: still kResolving at 4980 ms, and kConnectFailed
    // at 5000 ms.
    AdvanceAndTick(4980);
    Spin(5);
    EXPECT_EQ(StateOf(context.Get()), st::kResolving);
    AdvanceAndTick(20);
    EXPECT_EQ(StateOf(context.Get()), st::kConnectFailed);
    ASSERT_TRUE(RunUntil([&] { return StateOf(context.Get()) == st::kClosed; }));
    EXPECT_EQ(layer->log, (std::vector<std::string>{"event:1", "closed"}));
    // The answer that comes after all changes nothing.
    resolver.Release();
    // The answer released after the timeout adds nothing to the log.
    Spin(20);
    EXPECT_EQ(layer->log, (std::vector<std::string>{"event:1", "closed"}));
}

TEST_F(ContextTest, NameThatDoesNotResolveEndsLikeAnUnreachableHost) {
    tvxtest::HeldResolver resolver;
    const char* host = "nowhere.ctx.test";
    TestLayer* layer = nullptr;
    auto context = MakeContext(qvWatch::kConnectFailed, &layer);
    ASSERT_EQ(context->ConnectHost(host, 80), qv::kOk);
    ASSERT_TRUE(resolver.WaitForLookups(host));
    resolver.Release();
    ASSERT_TRUE(RunUntil([&] { return StateOf(context.Get()) == st::kClosed; }));
    // A name with no answer logs "failed" before event 1 and the close.
    EXPECT_EQ(layer->log, (std::vector<std::string>{"failed", "event:1", "closed"}));
    // Within five seconds the cache answers from what it knows, at once.
    auto again = MakeContext(qvWatch::kConnectFailed);
    // The cache still remembers the failure, so ConnectHost fails at once. The context stays
    // kSocketReady, and the resolver is not asked again.
    EXPECT_EQ(again->ConnectHost(host, 80), qv::kFail);
    EXPECT_EQ(StateOf(again.Get()), st::kSocketReady);
    EXPECT_EQ(resolver.Lookups(host), 1);
    // Bad names and states are refused.
    EXPECT_EQ(again->ConnectHost("", 80), qv::kFail);
    // An empty name and a 256-character name are refused, as is any ConnectHost on the closed
    // context.
    EXPECT_EQ(again->ConnectHost(std::string(256, 'h').c_str(), 80), qv::kFail);
    EXPECT_EQ(context->ConnectHost("ctx-wait.test", 80), qv::kFail);  // closed
}

}  // namespace
