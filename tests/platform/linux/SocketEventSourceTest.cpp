// The event source's readiness contract on real loopback sockets, with a sink
// that records every event.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/SocketEventSource.h"
#include "support/PrivateNetwork.h"

namespace {

namespace sock = platform::sock;
using platform::SocketEvent;
constexpr uint32_t kLoopback = 0x0100007F;

// Records each event with its slot; errors is kept in step with events, so errors[i] belongs to
// events[i]. The lock calls do nothing because the test turns the loop on its own thread.
struct RecordingSink final : platform::ISocketEventSink {
    void LockEngine() override {}
    void UnlockEngine() override {}
    void OnSocketEvent(int slot, SocketEvent event, int error) override {
        events.push_back({slot, event});
        errors.push_back(error);
    }
    void OnDeferred(int slot, uint64_t token) override { deferred.push_back({slot, token}); }
    // Counts an event over all slots together.
    int Count(SocketEvent event) const {
        int n = 0;
        for (const auto& e : events)
            n += e.second == event ? 1 : 0;
        return n;
    }
    std::vector<std::pair<int, SocketEvent>> events;
    std::vector<int> errors;
    std::vector<std::pair<int, uint64_t>> deferred;
};

class SocketEventSourceTest : public ::testing::Test {
  protected:
    // Binding port 0 lets the system pick a free port, which LocalAddress then reads back into
    // port.
    SocketEventSourceTest() {
        sock::Create(sock::kStream, listener);
        sock::Bind(listener, kLoopback, 0);
        sock::Listen(listener, 5);
        uint32_t ip = 0;
        sock::LocalAddress(listener, ip, port);
    }
    ~SocketEventSourceTest() override {
        // The source is destroyed before the sockets it watches are closed.
        source.reset();
        sock::Close(client);
        sock::Close(peer);
        sock::Close(listener);
    }
    // Each turn waits at most 20 ms, so five turns bound a spin to about 100 ms.
    void Spin(int turns = 5) {
        for (int i = 0; i < turns; ++i)
            loop.RunOnce(20);
    }
    // A registered, non-blocking client connected to an accepted peer.
    void ConnectPair() {
        sock::Create(sock::kStream, client);
        sock::SetNonBlocking(client, true);
        // Slot 3 is the one NoteReceive in ReceiveSome assumes.
        ASSERT_TRUE(source->Register(3, client));
        int error = 0;
        // A non-blocking connect usually cannot finish at once; its error is handed to NoteConnect
        // so the source watches for completion.
        sock::Connect(client, kLoopback, port, &error);
        source->NoteConnect(3, error);
        pollfd p{static_cast<int>(listener), POLLIN, 0};
        // Waits up to 2 s for the pending connection before accepting, so Accept does not find an
        // empty queue.
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        uint32_t ip = 0;
        uint16_t peerPort = 0;
        sock::Accept(listener, peer, ip, peerPort);
        // Gives the source turns to report Connected and the first Writable before the tests look.
        Spin();
    }
    std::string ReceiveSome(uint32_t size) {
        std::string out(size, '\0');
        int32_t n = 0;
        sock::Receive(client, out.data(), size, n);
        // Noting the receive is what allows Readable to be reported again while data remains.
        source->NoteReceive(3);
        // A failed or empty receive (n zero or negative) yields an empty string.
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

TEST(SocketOpsTest, SystemErrorsMapOntoResultCodes) {
    struct Case {
        int error;
        platform::net::Result result;
    };
    for (const Case c :
         {Case{EWOULDBLOCK, platform::net::kWouldBlock},
          Case{EINPROGRESS, platform::net::kWouldBlock}, Case{EALREADY, platform::net::kAlready},
          Case{ENOTSOCK, platform::net::kInvalidSocket}, Case{EBADF, platform::net::kInvalidSocket},
          Case{ENOBUFS, platform::net::kNoBuffers},
          Case{ECONNREFUSED, platform::net::kConnectionRefused},
          Case{ECONNRESET, platform::net::kFail}, Case{ENETUNREACH, platform::net::kFail}}) {
        // Both would-block codes share one result, while ECONNRESET and ENETUNREACH fall into the
        // general kFail.
        EXPECT_EQ(sock::MapError(c.error), c.result) << c.error;
    }
}

TEST_F(SocketEventSourceTest, ConnectReportsOnceThenWritableOnlyAfterARefusedSend) {
    ConnectPair();
    EXPECT_EQ(sink.Count(SocketEvent::Connected), 1);
    EXPECT_EQ(sink.Count(SocketEvent::Writable), 1);
    Spin();
    EXPECT_EQ(sink.Count(SocketEvent::Writable), 1);  // still writable, not reported again

    // Fill the socket until it refuses, then let the peer drain it.
    const std::string block(65536, 'w');
    int32_t sent = 0;
    int error = 0;
    // Sends until the socket refuses; the last call leaves EAGAIN in error.
    while (platform::net::Succeeded(sock::Send(client, block.data(), block.size(), sent, &error))) {
    }
    EXPECT_EQ(error, EAGAIN);
    // Writable is reported again only after a refused send has been noted, and only once room
    // comes back.
    source->NoteSendRefused(3);
    Spin(2);
    EXPECT_EQ(sink.Count(SocketEvent::Writable), 1);
    char buffer[65536];
    // Drains the peer each turn until the second Writable arrives, at most 200 turns of 10 ms.
    for (int i = 0; i < 200 && sink.Count(SocketEvent::Writable) == 1; ++i) {
        while (recv(peer, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        loop.RunOnce(10);
    }
    EXPECT_EQ(sink.Count(SocketEvent::Writable), 2);
}

TEST_F(SocketEventSourceTest, ReadableAgainOnlyAfterAReceiveLeavesDataAndCloseAfterTheLastByte) {
    ConnectPair();
    sink.events.clear();
    send(peer, "0123456789", 10, 0);
    // Half-closes the peer so the client sees data and end of stream together.
    shutdown(peer, SHUT_WR);  // the close arrives together with unread data
    Spin();
    EXPECT_EQ(sink.Count(SocketEvent::Readable), 1);
    // The close is held back while unread data remains.
    EXPECT_EQ(sink.Count(SocketEvent::ClosedByPeer), 0);
    Spin();
    EXPECT_EQ(sink.Count(SocketEvent::Readable), 1);  // nobody read: no new report

    EXPECT_EQ(ReceiveSome(4), "0123");
    Spin();
    // Four of ten bytes were taken; six remain after the noted receive, so Readable is told again.
    EXPECT_EQ(sink.Count(SocketEvent::Readable), 2);
    EXPECT_EQ(sink.Count(SocketEvent::ClosedByPeer), 0);
    EXPECT_EQ(ReceiveSome(64), "456789");
    Spin();
    // The receive took the last byte, so the held-back close is reported now, and once.
    EXPECT_EQ(sink.Count(SocketEvent::ClosedByPeer), 1);
    Spin();
    EXPECT_EQ(sink.Count(SocketEvent::ClosedByPeer), 1);

    // Re-arm after the close reports nothing further.
    source->Rearm(3);
    Spin();
    EXPECT_EQ(sink.Count(SocketEvent::ClosedByPeer), 1);
}

TEST_F(SocketEventSourceTest, RearmReportsWhatHolds) {
    ConnectPair();
    sink.events.clear();
    // Rearm reports the state that holds now: room to send, but nothing to read.
    source->Rearm(3);
    Spin();
    EXPECT_EQ(sink.Count(SocketEvent::Writable), 1);
    EXPECT_EQ(sink.Count(SocketEvent::Readable), 0);
}

TEST_F(SocketEventSourceTest, RefusedConnectIsItsOwnEventAndUnregisteredSlotsAreSilent) {
    // Binding and then closing a probe yields a loopback port where nothing listens, so the
    // connect is refused.
    sock::Handle closedPortProbe = sock::kInvalidHandle;
    sock::Create(sock::kStream, closedPortProbe);
    sock::Bind(closedPortProbe, kLoopback, 0);
    uint32_t ip = 0;
    uint16_t closedPort = 0;
    sock::LocalAddress(closedPortProbe, ip, closedPort);
    sock::Close(closedPortProbe);

    sock::Create(sock::kStream, client);
    sock::SetNonBlocking(client, true);
    ASSERT_TRUE(source->Register(7, client));
    EXPECT_FALSE(source->Register(7, client));  // slot in use
    // Registering slot 64 fails even though no socket holds it.
    EXPECT_FALSE(source->Register(64, client));
    int error = 0;
    sock::Connect(client, kLoopback, closedPort, &error);
    source->NoteConnect(7, error);
    // Waits up to 100 turns of 10 ms for the first event.
    for (int i = 0; i < 100 && sink.events.empty(); ++i)
        loop.RunOnce(10);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0], (std::pair<int, SocketEvent>{7, SocketEvent::Refused}));
    Spin();
    // The refusal is reported once and nothing follows it.
    EXPECT_EQ(sink.events.size(), 1u);
    EXPECT_TRUE(source->Unregister(7));
    // A second Unregister of the same slot fails.
    EXPECT_FALSE(source->Unregister(7));
}

// A connect that fails after its SYN left, with any error but refused and
// host unreachable, is reported at once with its code, not left to a connect
// timeout (here: an ICMP "network unreachable" from a router).
TEST_F(SocketEventSourceTest, EveryConnectErrorIsReportedAtOnceWithItsCode) {
    std::string why;
    uint32_t unreachable = 0;
    // Both steps fail with a reason in why when a private network namespace cannot be set up.
    ASSERT_TRUE(tvxtest::EnterPrivateNetwork(why)) << "needs a network namespace: " << why;
    ASSERT_TRUE(tvxtest::RouteToUnreachableNetwork(unreachable, why)) << why;

    sock::Create(sock::kStream, client);
    sock::SetNonBlocking(client, true);
    ASSERT_TRUE(source->Register(5, client));
    int error = 0;
    // The connect only starts here; its failure must come later, through the source.
    EXPECT_EQ(sock::Connect(client, unreachable, 80, &error), platform::net::kWouldBlock);
    source->NoteConnect(5, error);
    for (int i = 0; i < 500 && sink.events.empty(); ++i)
        loop.RunOnce(10);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0], (std::pair<int, SocketEvent>{5, SocketEvent::ConnectFailed}));
    // The reported code is what MapError gives for ENETUNREACH, which the mapping test shows is
    // kFail.
    EXPECT_EQ(sink.errors[0], sock::MapError(ENETUNREACH));
    Spin();
    EXPECT_EQ(sink.events.size(), 1u);
}

TEST_F(SocketEventSourceTest, DeferredEventsArriveOnePerTurnAndNotAfterTheSourceIsGone) {
    const uint64_t tokens[3] = {11, 12, 13};
    for (uint64_t token : tokens)
        source->PostDeferred(2, token);
    // Three are queued but one loop turn delivers only the first.
    loop.RunOnce(0);
    EXPECT_EQ(sink.deferred.size(), 1u);
    loop.RunOnce(0);
    loop.RunOnce(0);
    ASSERT_EQ(sink.deferred.size(), 3u);
    EXPECT_EQ(sink.deferred[2], (std::pair<int, uint64_t>{2, tokens[2]}));

    source->PostDeferred(2, tokens[0]);
    // Token 11 is still queued when the source is destroyed, and it never reaches the sink.
    source.reset();
    loop.RunOnce(0);
    EXPECT_EQ(sink.deferred.size(), 3u);
}

}  // namespace
