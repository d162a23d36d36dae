// Pushes 1 GiB through one pair of connection contexts on loopback with the
// unthrottled action and prints MiB/s and CPU seconds per GiB.
#include <sys/resource.h>

#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "ostra/norvikqos/core/COstra.h"
#include "ostra/norvikqos/core/cpCQoSContext.h"
#include "ostra/norvikqos/core/cpSocketOps.h"
#include "platform/EventLoop.h"

namespace {

// The bench measures nothing on a connection that could not be set up.
void Require(qvResult result) {
    if (qv::Failed(result)) {
        std::fprintf(stderr, "connection set-up failed: 0x%08X\n", static_cast<unsigned>(result));
        std::exit(1);
    }
}

// 1 GiB in all, sent as 1024 chunks of 1 MiB. Because kTotal is a whole multiple of kChunk, sent_
// stops exactly at kTotal.
constexpr uint64_t kTotal = 1ull << 30;
constexpr uint32_t kChunk = 1u << 20;
constexpr uint32_t kLoopback = 0x0100007F;

// Sends chunk after chunk whenever the queue runs empty, or counts what arrives.
class PumpLayer final : public qvTUnknown<nwIQoSNetStack> {
  public:
    // sender chooses the pumping role. The block is filled once and reused for every chunk.
    explicit PumpLayer(bool sender) : sender_(sender), block_(kChunk, 'x') {}
    qvResult QueryInterface(uint32_t id, void** out) override {
        *out = id == kNetStackInterfaceId ? static_cast<nwIQoSNetStack*>(this) : nullptr;
        return *out ? qv::kLayerOk : qv::kLayerFail;
    }
    qvResult GetLayerReceiveRate(uint32_t&) override { return qv::kFail; }
    qvResult GetLayerSendRate(uint32_t&) override { return qv::kFail; }
    qvResult OnDataFromAbove(const nwDataChunk&) override { return qv::kOk; }
    qvResult CloseContext() override { return qv::kOk; }
    bool OnLayerConnected() override { return true; }
    bool OnLayerConnectFailed() override { return true; }
    bool OnContextEvent(int32_t code) override {
        // Each drained event on the sender's layer queues one more chunk until kTotal has been
        // queued, and the receiver ignores these events. sent_ is counted before sending, so it
        // does not depend on what SendFromLayer returns.
        if (sender_ && code == qvContextEvent::kSendDrained && sent_ < kTotal) {
            sent_ += kChunk;
            context_->SendFromLayer(this, nwDataChunk{block_.data(), kChunk});
        }
        return true;
    }
    // Consumes every byte offered. main stops pumping once this count reaches kTotal.
    int32_t OnReceive(const uint8_t*, uint32_t length) override {
        received += length;
        return static_cast<int32_t>(length);
    }
    void OnContextClosed() override {}
    qvResult AssignWatchFlags(uint32_t) override { return qv::kOk; }
    qvResult SetWatchFlags(uint32_t) override { return qv::kOk; }
    qvResult ClearWatchFlags(uint32_t) override { return qv::kOk; }
    qvResult Connect(const cpAddress&) override { return qv::kOk; }
    qvResult NotifyConnectedUp() override { return qv::kOk; }
    int32_t PassUp(const uint8_t*, uint32_t) override { return 0; }
    qvResult SendDown(const nwDataChunk&) override { return qv::kOk; }

    uint64_t received = 0;

  private:
    bool sender_;
    uint64_t sent_ = 0;
    std::vector<uint8_t> block_;
};

// User plus system time of the whole process, the library's threads included.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    platform::EventLoop loop;
    auto lock = qvMakeObject<cpCMutex>();
    std::unique_lock guard(*lock);
    COstra ostra(lock, &loop);

    cpSocketRecordPtr listener;
    // Port 0 gets a free port from the system, which LocalAddress reads back for the client's
    // Connect.
    Require(cpSock::Create(listener, 0));
    Require(cpSock::Bind(listener.get(), cpAddress{kLoopback, 0}));
    Require(cpSock::Listen(listener.get()));
    cpAddress bound;
    Require(cpSock::LocalAddress(listener.get(), bound));

    qvSmartPtr<cpCQoSContext> client;
    Require(client.CreateInstance(qvClassId::kQoSContext) ? qv::kOk : qv::kFail);
    // Only the client asks for the send-drained watch, and its layer pumps on that event.
    Require(client->Initialize(cpQoSAction::kHigh, qvWatch::kSendDrained, nullptr));
    auto sender = qvMakeObject<PumpLayer>(true);
    Require(client->AttachLayer(qvSmartPtr<>(sender.Get()), 0x7001, true));
    Require(client->Connect(cpAddress{kLoopback, bound.port}));

    cpSocketRecordPtr accepted;
    cpAddress peer;
    // The client's connect can complete only while the loop runs, so the loop is pumped in short
    // RunOnce(10) turns until Accept succeeds.
    while (qv::Failed(cpSock::Accept(listener.get(), peer, accepted)))
        loop.RunOnce(10);
    qvSmartPtr<cpCQoSContext> server;
    Require(server.CreateInstance(qvClassId::kQoSContext) ? qv::kOk : qv::kFail);
    // The accepted socket is moved into the server context. It takes no watch flags, since its
    // layer only receives.
    Require(server->Initialize(cpQoSAction::kHigh, 0, std::move(accepted)));
    auto receiver = qvMakeObject<PumpLayer>(false);
    Require(server->AttachLayer(qvSmartPtr<>(receiver.Get()), 0x7001, true));
    // The lock, held through set-up, is released before the timed pumping.
    guard.unlock();

    // Timing and CPU start after set-up, so connecting and accepting are not counted.
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    while (receiver->received < kTotal)
        loop.RunOnce(1000);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;

    // CPU is scaled by kTotal over the bytes received, giving seconds per GiB even if the count
    // passed kTotal.
    std::printf("moved %llu bytes in %.2f s: %.1f MiB/s, %.2f CPU s per GiB\n",
                static_cast<unsigned long long>(receiver->received), seconds,
                static_cast<double>(receiver->received) / (1 << 20) / seconds,
                cpu * static_cast<double>(kTotal) / static_cast<double>(receiver->received));
    // Both contexts close under the lock, which guard then releases on return.
    guard.lock();
    static_cast<void>(client->Close());
    static_cast<void>(server->Close());
    return 0;
}
