// The Windows loop and socket source on the system's own notifications:
// message-only window, WSAAsyncSelect on loopback sockets, the thread timer.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/SocketEventSource.h"

namespace {

namespace sock = platform::sock;
using platform::SocketEvent;
constexpr uint32_t kLoopback = 0x0100007F;

// Turns the loop until done answers true; bounded by turns, never by a guess
// of time (each turn ends at the next message or after a second).
bool RunUntil(platform::EventLoop& loop, const std::function<bool()>& done, int turns = 200) {
    // done is checked before each turn and once more after the loop, so a condition that already
    // holds costs no turn and one met in the last turn still counts.
    for (int i = 0; i < turns && !done(); ++i)
        loop.RunOnce(1000);
    return done();
}

TEST(EventLoopWindowsTest, TaskPostedFromAnotherThreadBeforeTheLoopRunsIsNotLost) {
    platform::EventLoop loop;
    bool ran = false;
    // The thread is joined before the loop first runs, so the task is queued before any turn.
    std::thread([&] { loop.Post([&] { ran = true; }); }).join();
    EXPECT_TRUE(RunUntil(loop, [&] { return ran; }));

    std::thread quitter([&] { loop.Quit(); });
    // Run only returns after Quit, which comes from another thread.
    loop.Run();  // returns only through the quit
    quitter.join();
    // After the quit, RunOnce returns false.
    EXPECT_FALSE(loop.RunOnce(0));
}

TEST(EventLoopWindowsTest, TickComesFromTheLoopThreadUntilStopped) {
    platform::EventLoop loop;
    int ticks = 0;
    const std::thread::id self = std::this_thread::get_id();
    bool onLoopThread = true;
    // A 20 ms tick; every call also records whether it ran on the thread that turns the loop.
    ASSERT_TRUE(loop.StartTick(20, [&] {
        ++ticks;
        onLoopThread = onLoopThread && std::this_thread::get_id() == self;
    }));
    EXPECT_TRUE(loop.TickRunning());
    EXPECT_TRUE(RunUntil(loop, [&] { return ticks >= 3; }));
    EXPECT_TRUE(onLoopThread);
    loop.StopTick();
    EXPECT_FALSE(loop.TickRunning());
    const int stoppedAt = ticks;
    bool posted = false;
    loop.Post([&] { posted = true; });
    // The posted task gives the loop at least one more turn, in which a stopped tick must not
    // fire.
    RunUntil(loop, [&] { return posted; });
    EXPECT_EQ(ticks, stoppedAt);
}

struct RecordingSink final : platform::ISocketEventSink {
    void LockEngine() override {}
    void UnlockEngine() override {}
    void OnSocketEvent(int slot, SocketEvent event, int error) override {
        events.push_back({slot, event});
        errors.push_back(error);
    }
    void OnDeferred(int slot, uint64_t token) override { deferred.push_back({slot, token}); }
    // Counts one event for one slot only.
    int Count(int slot, SocketEvent event) const {
        int n = 0;
        for (const auto& e : events)
            n += e == std::pair<int, SocketEvent>{slot, event} ? 1 : 0;
        return n;
    }
    std::vector<std::pair<int, SocketEvent>> events;
    std::vector<int> errors;
    std::vector<std::pair<int, uint64_t>> deferred;
};

class SocketEventSourceWindowsTest : public ::testing::Test {
  protected:
    SocketEventSourceWindowsTest() {
        // The network layer must be started before any socket is created.
        EXPECT_TRUE(platform::net::Succeeded(sock::NetworkStart()));
        sock::Create(sock::kStream, listener);
        sock::Bind(listener, kLoopback, 0);
        sock::Listen(listener, 5);
        uint32_t ip = 0;
        sock::LocalAddress(listener, ip, port);
    }
    ~SocketEventSourceWindowsTest() override {
        // The source goes first, while the sockets it watches are still open.
        source.reset();
        sock::Close(client);
        sock::Close(peer);
        sock::Close(listener);
    }
    bool Until(const std::function<bool()>& done) { return RunUntil(loop, done); }
    std::string ReceiveSome(uint32_t size) {
        std::string out(size, '\0');
        int32_t n = 0;
        sock::Receive(client, out.data(), size, n);
        source->NoteReceive(3);
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return out;
    }

    platform::EventLoop loop;
    RecordingSink sink;
    std::unique_ptr<platform::SocketEventSource> source =
        std::make_unique<platform::SocketEventSource>(loop, sink);
    sock::Handle listener = sock::kInvalidHandle;
    sock::Handle client = sock::kInvalidHandle;
    sock::Handle peer = sock::kInvalidHandle;
    uint16_t port = 0;
};

TEST_F(SocketEventSourceWindowsTest, ConnectAcceptReadAndCloseAfterTheLastByte) {
    ASSERT_TRUE(source->IsValid());
    // Noting the listen makes waiting connections be reported as AcceptReady on slot 1.
    ASSERT_TRUE(source->Register(1, listener));
    source->NoteListen(1);
    sock::Create(sock::kStream, client);
    // No SetNonBlocking is called, yet the connect below must return kWouldBlock after
    // registration.
    ASSERT_TRUE(source->Register(3, client));
    EXPECT_FALSE(source->Register(3, client));  // slot in use
    int error = 0;
    EXPECT_EQ(sock::Connect(client, kLoopback, port, &error), platform::net::kWouldBlock);
    // The in-progress error is what NoteConnect needs in order to wait for completion.
    EXPECT_EQ(error, sock::ConnectInProgressError());
    source->NoteConnect(3, error);

    // The accept waits for AcceptReady, so it does not block.
    ASSERT_TRUE(Until([&] { return sink.Count(1, SocketEvent::AcceptReady) == 1; }));
    uint32_t ip = 0;
    uint16_t peerPort = 0;
    ASSERT_TRUE(platform::net::Succeeded(sock::Accept(listener, peer, ip, peerPort)));
    // Writable follows the completed connect once; Connected has been told by then as well.
    ASSERT_TRUE(Until([&] { return sink.Count(3, SocketEvent::Writable) == 1; }));
    EXPECT_EQ(sink.Count(3, SocketEvent::Connected), 1);

    // The close arrives together with unread data: it is told only after the
    // receive that takes the last byte.
    sink.events.clear();
    // Ten bytes plus a send shutdown, so data and close reach the client together.
    ASSERT_EQ(send(static_cast<SOCKET>(peer), "0123456789", 10, 0), 10);
    shutdown(static_cast<SOCKET>(peer), SD_SEND);
    ASSERT_TRUE(Until([&] { return sink.Count(3, SocketEvent::Readable) >= 1; }));
    EXPECT_EQ(ReceiveSome(4), "0123");
    // Six bytes remain after the first receive, so Readable is told again and the close is still
    // held back.
    EXPECT_TRUE(Until([&] { return sink.Count(3, SocketEvent::Readable) >= 2; }));
    EXPECT_EQ(sink.Count(3, SocketEvent::ClosedByPeer), 0);
    EXPECT_EQ(ReceiveSome(64), "456789");
    ASSERT_TRUE(Until([&] { return sink.Count(3, SocketEvent::ClosedByPeer) == 1; }));
    // Once only, whatever else the system still posts.
    bool flushed = false;
    // The posted task gives the loop turns to deliver what the system queued before it.
    loop.Post([&] { flushed = true; });
    Until([&] { return flushed; });
    EXPECT_EQ(sink.Count(3, SocketEvent::ClosedByPeer), 1);
    EXPECT_TRUE(source->Unregister(3));
    EXPECT_FALSE(source->Unregister(3));
}

TEST_F(SocketEventSourceWindowsTest, RefusedConnectIsItsOwnEvent) {
    sock::Handle probe = sock::kInvalidHandle;
    sock::Create(sock::kStream, probe);
    sock::Bind(probe, kLoopback, 0);
    uint32_t ip = 0;
    uint16_t closedPort = 0;
    sock::LocalAddress(probe, ip, closedPort);
    sock::Close(probe);

    sock::Create(sock::kStream, client);
    ASSERT_TRUE(source->Register(7, client));
    int error = 0;
    sock::Connect(client, kLoopback, closedPort, &error);
    source->NoteConnect(7, error);
    ASSERT_TRUE(Until([&] { return !sink.events.empty(); }));
    EXPECT_EQ(sink.events[0], (std::pair<int, SocketEvent>{7, SocketEvent::Refused}));
    // The refusal carries kConnectionRefused as its error code.
    EXPECT_EQ(sink.errors[0], platform::net::kConnectionRefused);
}

TEST_F(SocketEventSourceWindowsTest, DeferredEventsArriveOnePerTurnAndNotAfterTheSourceIsGone) {
    for (uint64_t token : {11u, 12u, 13u})
        source->PostDeferred(2, token);
    // All three tokens wait in the source before any turn.
    EXPECT_EQ(source->DeferredPending(), 3u);
    // One turn delivers only the first token.
    loop.RunOnce(1000);
    EXPECT_EQ(sink.deferred.size(), 1u);
    ASSERT_TRUE(Until([&] { return sink.deferred.size() == 3; }));
    EXPECT_EQ(sink.deferred[2], (std::pair<int, uint64_t>{2, 13}));

    // Token 14 is still queued when the source is destroyed, so the sink keeps three tokens.
    source->PostDeferred(2, 14);
    source.reset();
    bool flushed = false;
    loop.Post([&] { flushed = true; });
    Until([&] { return flushed; });
    EXPECT_EQ(sink.deferred.size(), 3u);
}

// The system reuses a closed socket's value at once, and the new socket often
// gets another slot: what was still queued for the old one (here its peer's
// data and close) must not reach the new one.
TEST_F(SocketEventSourceWindowsTest, NotificationsQueuedForAClosedSocketMissTheNextWithItsValue) {
    ASSERT_TRUE(source->Register(1, listener));
    source->NoteListen(1);
    sock::Create(sock::kStream, client);
    ASSERT_TRUE(source->Register(3, client));
    int error = 0;
    sock::Connect(client, kLoopback, port, &error);
    source->NoteConnect(3, error);
    ASSERT_TRUE(Until([&] { return sink.Count(1, SocketEvent::AcceptReady) == 1; }));
    uint32_t ip = 0;
    uint16_t peerPort = 0;
    ASSERT_TRUE(platform::net::Succeeded(sock::Accept(listener, peer, ip, peerPort)));
    ASSERT_TRUE(Until([&] { return sink.Count(3, SocketEvent::Connected) == 1; }));

    // The peer's data and close are queued, unread, when the socket goes.
    ASSERT_EQ(send(static_cast<SOCKET>(peer), "x", 1, 0), 1);
    shutdown(static_cast<SOCKET>(peer), SD_SEND);
    // Waits until the data and close are really pending on the client before it is unregistered
    // and closed.
    WSAPOLLFD entry{static_cast<SOCKET>(client), POLLRDNORM, 0};
    ASSERT_EQ(WSAPoll(&entry, 1, 10000), 1);
    EXPECT_TRUE(source->Unregister(3));
    const sock::Handle old = client;
    sock::Close(client);
    sock::Create(sock::kStream, client);
    // The test only means something when the new socket has the old value.
    if (client != old)
        GTEST_SKIP() << "the system gave the new socket another value";
    sink.events.clear();
    // The new socket takes another slot, 5, and nothing meant for slot 3 may reach it.
    ASSERT_TRUE(source->Register(5, client));
    bool flushed = false;
    loop.Post([&] { flushed = true; });
    Until([&] { return flushed; });
    EXPECT_TRUE(sink.events.empty()) << sink.events.size() << " events for the new socket";
}

}  // namespace
