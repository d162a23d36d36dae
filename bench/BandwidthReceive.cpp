// Receives over loopback through a connection context under the own-budget
// receive action (type 6) at 104857600 and at 393216 bytes per second, each for
// ten one-second periods, from a sender thread that writes as fast as a plain
// blocking socket lets it. Prints the achieved rate as a ratio of the limit
// (over whole refill periods, and over the first ten seconds from the connect,
// which includes the wait for the first refill) and CPU seconds per GiB.
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "ostra/norvikqos/core/COstra.h"
#include "ostra/norvikqos/core/cpCQoS.h"
#include "ostra/norvikqos/core/cpCQoSContext.h"
#include "ostra/norvikqos/qos/cpCQoSLowContextAction.h"
#include "platform/EventLoop.h"

namespace {

// The bench measures nothing on a connection that could not be set up.
void Require(qvResult result) {
    if (qv::Failed(result)) {
        std::fprintf(stderr, "connection set-up failed: 0x%08X\n", static_cast<unsigned>(result));
        std::exit(1);
    }
}

using Clock = std::chrono::steady_clock;

constexpr uint32_t kLoopback = 0x0100007F;
// The number of periods measured. The loop needs one refill more than this, because each period
// lies between two refills.
constexpr int kPeriods = 10;

// Counts and consumes everything that arrives.
class CountLayer final : public qvTUnknown<nwIQoSNetStack> {
  public:
    // Only the net-stack interface id yields this object. Any other id sets out to null and
    // reports failure.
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
    bool OnContextEvent(int32_t) override { return true; }
    // Takes every byte offered by returning the full length. firstByte is stamped only while the
    // count is still zero, so a zero-length first call would let the next call stamp it again.
    int32_t OnReceive(const uint8_t*, uint32_t length) override {
        if (received == 0)
            firstByte = Clock::now();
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

    // The total bytes taken by the layer. Measure samples it at each refill and once at ten
    // seconds after the connect.
    uint64_t received = 0;
    Clock::time_point firstByte;
};

// Adds user and system time for the thread or process chosen by who. The microsecond parts are
// summed before dividing, so a sum above one million still converts correctly.
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A listening socket on 127.0.0.1 whose one connection is fed until stopped.
class Sender {
  public:
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The thread
    // starts last, so listener_ and port_ are set before Run uses them.
    Sender() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = kLoopback;
        socklen_t length = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        listen(listener_, 1);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    // Shutting the listener down wakes an accept that never got a connection, so join cannot wait
    // on it forever. A thread that is already sending stops at its next check of stop_ or at a
    // failed send.
    ~Sender() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    uint16_t Port() const { return port_; }

  private:
    void Run() {
        // A failed accept, as after the destructor's shutdown, ends the thread without sending
        // anything.
        const int peer = accept(listener_, nullptr, nullptr);
        if (peer < 0)
            return;
        std::vector<char> block(1 << 20, 'x');
        // Sends 1 MiB blocks until stopped or until send fails. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE.
        while (!stop_ && send(peer, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
        }
        close(peer);
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void Measure(platform::EventLoop& loop, cpCMutex& lock, uint32_t limit) {
    // Declared first, so it is destroyed last: after the context is released and after the guard
    // has unlocked.
    Sender sender;
    // Set-up runs under the library's lock. The lock is released before the loop is pumped and
    // taken again for Close.
    std::unique_lock guard(lock);
    qvSmartPtr<cpCQoSContext> context;
    Require(context.CreateInstance(qvClassId::kQoSContext) ? qv::kOk : qv::kFail);
    Require(context->Initialize(cpQoSAction::kOwnReceiveOnly, 0, nullptr));
    Require(context->SetActionParameter(cpQoSAction::kDirectionReceive, limit));
    auto layer = qvMakeObject<CountLayer>();
    Require(context->AttachLayer(qvSmartPtr<>(layer.Get()), 0x7001, true));
    const Clock::time_point connected = Clock::now();
    Require(context->Connect(cpAddress{kLoopback, sender.Port()}));
    // The budget's second counter at the start. Any later change in it is counted as a refill.
    const uint32_t secondAtStart = cpCQoS::Instance()->ProcessBudget().second;
    guard.unlock();

    // Bytes received and the time at each refill seen, the first being the
    // first refill after the action was set.
    std::vector<std::pair<Clock::time_point, uint64_t>> refills;
    uint64_t receivedAtTen = 0;
    bool tenPassed = false;
    const double cpuThread = CpuSeconds(RUSAGE_THREAD);
    const double cpuProcess = CpuSeconds(RUSAGE_SELF);
    uint32_t lastSecond = secondAtStart;
    // How long into each period the budget lasted: the headroom of the pump.
    double longestDrain = 0;
    // Starts true, so nothing is measured before the first refill, while refills is still empty
    // and back() would be invalid.
    bool drained = true;
    // Null if the action is of another type, in which case longestDrain stays 0.
    const auto* action = dynamic_cast<const cpCQoSLowContextAction*>(context->Action());
    // Eleven refills bound ten whole periods: refills[0] opens the first period and refills[10]
    // closes the last.
    while (refills.size() < kPeriods + 1) {
        loop.RunOnce(1000);
        const Clock::time_point now = Clock::now();
        // The snapshot is taken on the first loop turn at or after ten seconds, so it can come up
        // to one turn late.
        if (!tenPassed && now - connected >= std::chrono::seconds(10)) {
            tenPassed = true;
            receivedAtTen = layer->received;
        }
        const uint32_t second = cpCQoS::Instance()->ProcessBudget().second;
        if (second != lastSecond) {
            lastSecond = second;
            refills.emplace_back(now, layer->received);
            drained = false;
        } else if (!drained && action && action->IsReceiveBlocked() && refills.size() <= kPeriods) {
            drained = true;
            longestDrain = std::max(longestDrain, Seconds(now - refills.back().first));
        }
    }
    const double threadCpu = CpuSeconds(RUSAGE_THREAD) - cpuThread;
    const double processCpu = CpuSeconds(RUSAGE_SELF) - cpuProcess;
    // A fallback for a loop that ended before ten seconds: the ratio then uses everything
    // received.
    if (!tenPassed)
        receivedAtTen = layer->received;

    // Bytes and time run from the first refill to the last only, which leaves out the wait before
    // the first refill.
    const uint64_t bytes = refills.back().second - refills.front().second;
    const double span = Seconds(refills.back().first - refills.front().first);
    // Starting values for the per-period minimum and maximum. With eleven refills there are always
    // ten ratios. For example, 393216 bytes in one period at a limit of 393216 gives 1.0.
    double low = 1e9;
    double high = 0;
    for (size_t i = 1; i < refills.size(); ++i) {
        const double ratio = static_cast<double>(refills[i].second - refills[i - 1].second) / limit;
        low = std::min(low, ratio);
        high = std::max(high, ratio);
    }
    const double gib = static_cast<double>(bytes) / (1u << 30);
    std::printf(
        "limit %u B/s: %llu bytes in %d periods over %.3f s: ratio %.4f "
        "(per period %.4f to %.4f)\n"
        "  first refill %.3f s after the action was set, first byte at %.3f s; "
        "first 10 s from the connect: ratio %.4f\n"
        "  budget used up at most %.3f s into a period\n"
        "  CPU: %.3f s worker thread, %.3f s whole process (with the sender); "
        "per GiB %.2f s and %.2f s\n",
        limit, static_cast<unsigned long long>(bytes), kPeriods, span,
        static_cast<double>(bytes) / span / limit, low, high,
        Seconds(refills.front().first - connected), Seconds(layer->firstByte - connected),
        static_cast<double>(receivedAtTen) / 10.0 / limit, longestDrain, threadCpu, processCpu,
        threadCpu / gib, processCpu / gib);
    std::fflush(stdout);

    // Close runs under the lock, like set-up. The guard's destructor unlocks afterwards.
    guard.lock();
    static_cast<void>(context->Close());
}

}  // namespace

int main() {
    platform::EventLoop loop;
    auto lock = qvMakeObject<cpCMutex>();
    std::unique_lock guard(*lock);
    // COstra is constructed while the lock is held, and the lock is released before measuring.
    COstra ostra(lock, &loop);
    guard.unlock();
    // 0x6400000 and 0x60000 are 104857600 and 393216 bytes per second. Each limit gets its own
    // Sender, context and layer.
    for (const uint32_t limit : {0x6400000u, 0x60000u})
        Measure(loop, *lock, limit);
    // Held on return, so ostra's destructor runs under the lock, which guard then releases.
    guard.lock();
    return 0;
}
