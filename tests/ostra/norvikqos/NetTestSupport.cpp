/*
 * Implements the loopback helpers and the fixture declared in the header. NetFixture builds the
 * engine lock first, then creates COstra under that lock with a pointer to its event loop, and
 * destroys it under the same lock. RunUntil and Spin drive that loop from the test thread.
 * Contexts come from the class factory and may carry a TestLayer, which logs each call its context
 * makes and passes its own sends back to that context.
 */
#include "NetTestSupport.h"

#include <mutex>

#include "ostra/norvikqos/core/cpCQoS.h"
#include "ostra/norvikqos/core/cpCTimerManager.h"
#include "support/TestSocket.h"

namespace nettest {

namespace sock = platform::sock;

namespace {

// Converts a platform handle to the socket type the tvxtest helpers take.
tvxtest::TestSocket Test(sock::Handle handle) {
    return static_cast<tvxtest::TestSocket>(handle);
}

}  // namespace

// Binding to port 0 lets the system pick a free port, and LocalAddress reads that port back; the
// IP it reports is discarded.
Listener::Listener(int backlog) {
    sock::Create(sock::kStream, handle_);
    sock::Bind(handle_, kLoopback, 0);
    sock::Listen(handle_, backlog);
    uint32_t ip = 0;
    sock::LocalAddress(handle_, ip, port_);
}

Listener::~Listener() {
    sock::Close(handle_);
}

// Returns kInvalidHandle if nothing is readable within timeoutMs; otherwise returns what
// sock::Accept stored, which stays kInvalidHandle when it stores nothing.
sock::Handle Listener::Accept(int timeoutMs) {
    if (!tvxtest::WaitReadable(Test(handle_), std::chrono::milliseconds(timeoutMs)))
        return sock::kInvalidHandle;
    sock::Handle out = sock::kInvalidHandle;
    uint32_t ip = 0;
    uint16_t port = 0;
    sock::Accept(handle_, out, ip, port);
    return out;
}

void SendAll(sock::Handle handle, const std::string& bytes) {
    // A peer that closed first ends the sending; the test checks what arrived.
    static_cast<void>(tvxtest::SendAll(Test(handle), bytes.data(), bytes.size()));
}

// Polls in 20 ms slices so the deadline is checked often. A zero read means the peer closed and
// ends the loop early; negative reads are retried. Each read takes up to 65536 bytes, so the
// result can hold more than count.
std::string ReceiveExactly(sock::Handle handle, size_t count, int timeoutMs) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
        if (!tvxtest::WaitReadable(Test(handle), std::chrono::milliseconds(20)))
            continue;
        char buffer[65536];
        const long n = tvxtest::ReceiveNow(Test(handle), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n > 0)
            out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

void CloseReset(sock::Handle handle) {
    sock::Close(handle);
}  // linger 0 from Accept

void CloseGraceful(sock::Handle handle) {
    tvxtest::CloseGracefully(Test(handle));
}

// Answers only kNetStackInterfaceId; any other id clears out and fails.
qvResult TestLayer::QueryInterface(uint32_t id, void** out) {
    if (id != kNetStackInterfaceId) {
        *out = nullptr;
        return qv::kLayerFail;
    }
    *out = static_cast<nwIQoSNetStack*>(this);
    return qv::kLayerOk;
}

qvResult TestLayer::OnDataFromAbove(const nwDataChunk& chunk) {
    return SendDown(chunk);
}

qvResult TestLayer::CloseContext() {
    return context_ ? context_->Close() : qv::kFail;
}

bool TestLayer::OnLayerConnected() {
    log.push_back("connected");
    if (onConnected)
        onConnected();
    return true;
}

bool TestLayer::OnLayerConnectFailed() {
    log.push_back("failed");
    return true;
}

bool TestLayer::OnContextEvent(int32_t code) {
    log.push_back("event:" + std::to_string(code));
    if (onEvent)
        onEvent(code);
    return true;
}

// Takes only whole messages: with messageSize 4 and length 10, take is 10 / 4 * 4 = 8, and the
// last 2 bytes are left unconsumed. With length 3, take is 0 and nothing is logged.
int32_t TestLayer::OnReceive(const uint8_t* data, uint32_t length) {
    const uint32_t take = messageSize ? length / messageSize * messageSize : length;
    if (take > 0) {
        received.append(reinterpret_cast<const char*>(data), take);
        log.push_back("recv:" + std::to_string(take));
    }
    return static_cast<int32_t>(take);
}

void TestLayer::OnContextClosed() {
    log.push_back("closed");
}

qvResult TestLayer::SendDown(const nwDataChunk& chunk) {
    return context_ ? context_->SendFromLayer(this, chunk) : qv::kFail;
}

NetFixture::NetFixture() : lock(qvMakeObject<cpCMutex>()) {
    std::lock_guard guard(*lock);
    ostra = std::make_unique<COstra>(lock, &loop);
}

NetFixture::~NetFixture() {
    std::lock_guard guard(*lock);
    ostra.reset();
}

// The predicate is checked before each turn, so one that already holds returns true without
// running the loop; each turn waits at most 10 ms.
bool NetFixture::RunUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        loop.RunOnce(10);
    }
    return true;
}

void NetFixture::Spin(int turns) {
    for (int i = 0; i < turns; ++i)
        loop.RunOnce(0);
}

// The clock moves before the lock is taken; only the timer pass runs under the lock.
void NetFixture::AdvanceAndTick(int64_t ms) {
    clock->Advance(ms);
    std::lock_guard guard(*lock);
    cpCTimerManager::Instance()->Tick();
}

void NetFixture::Seconds(int count) {
    for (int i = 0; i < count; ++i) {
        clock->Advance(1000);
        std::lock_guard guard(*lock);
        cpCQoS::Instance()->OnSecond();
    }
}

// Any failed step returns an empty pointer. The optional layer is attached under kTestLayerId,
// with true as the flag.
qvSmartPtr<cpCQoSContext> NetFixture::MakeContext(uint32_t watchFlags, TestLayer** layer) {
    std::lock_guard guard(*lock);
    qvSmartPtr<cpCQoSContext> context;
    if (!context.CreateInstance(qvClassId::kQoSContext))
        return context;
    if (qv::Failed(context->Initialize(cpQoSAction::kHigh, watchFlags, nullptr)))
        return {};
    if (layer) {
        auto made = qvMakeObject<TestLayer>();
        *layer = made.Get();
        if (qv::Failed(context->AttachLayer(qvSmartPtr<>(made.Get()), kTestLayerId, true)))
            return {};
    }
    return context;
}

// Returns -1 when GetState fails, so it never matches a real state.
int32_t NetFixture::StateOf(cpCQoSContext* context) {
    int32_t state = -1;
    if (qv::Failed(context->GetState(state)))
        return -1;
    return state;
}

}  // namespace nettest
