#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "ostra/norvikqos/core/cpCTimer.h"
#include "ostra/norvikqos/core/cpContextLife.h"
#include "ostra/norvikqos/core/cpRateMeter.h"
#include "ostra/norvikqos/core/qvIQoSContext.h"
#include "ostra/norvikqos/qos/cpCQoSContextAction.h"
#include "ostra/norvikqos/stack/nwCStreamDispatcher.h"
#include "ostra/norvikqos/object/qvWeakPtr.h"

// One TCP connection: its registered socket record, state and connect timeout,
// the send queue with the chunk being sent, the receive buffer, the I/O action,
// the protocol layers on top and the deferred events delivered through the
// event source. Driven by events on the worker thread, under the engine lock.
//
// Its member functions are defined by concern: cpCQoSContext.cpp (life,
// settings, close), ...Connect.cpp (connect and its time-out), ...Host.cpp
// (host-name lookups and the address cache), ...Send.cpp (send queue),
// ...Receive.cpp (both receive paths and the dispatcher fallback),
// ...Layers.cpp (layer stack and routing), ...Events.cpp (deferred events and
// the once-a-second step).
class cpCQoSContext final : public qvTAtomicUnknown<qvIQoSContext>, public qvCWeakReferable {
  public:
    static constexpr int32_t kDefaultReceiveTimeout = 60;
    static constexpr int32_t kDefaultConnectTimeout = 5;
    static constexpr size_t kHostNameSize = 256;

    cpCQoSContext() = default;
    ~cpCQoSContext() override;

    [[nodiscard]] qvResult QueryInterface(uint32_t id, void** out) override;
    [[nodiscard]] qvResult Initialize(int32_t actionType, uint32_t watchFlags, cpSocketRecordPtr record) override;
    [[nodiscard]] qvResult SetActionParameter(int32_t direction, const uint32_t& value) override;
    [[nodiscard]] qvResult SetAction(int32_t type) override;
    [[nodiscard]] qvResult AssignWatchFlags(uint32_t flags) override;
    [[nodiscard]] qvResult SetWatchFlags(uint32_t bits) override;
    [[nodiscard]] qvResult ClearWatchFlags(uint32_t bits) override;
    [[nodiscard]] qvResult SetTimeout(int32_t kind, const int32_t* value) override;
    [[nodiscard]] qvResult GetState(int32_t& state) override;
    [[nodiscard]] qvResult Connect(const cpAddress& address) override;
    [[nodiscard]] qvResult ConnectAddress(const cpAddress& address) override;
    [[nodiscard]] qvResult SendFromLayer(nwIQoSNetStack* layer, const nwDataChunk& chunk) override;
    [[nodiscard]] qvResult PushLayer(uint32_t classId, bool atBottom) override;
    [[nodiscard]] qvResult FindLayer(uint32_t classId, qvSmartPtr<>& out) override;
    [[nodiscard]] qvResult RearmEvents() override;
    [[nodiscard]] qvResult RegisterHandler(uint16_t category, uint32_t command, nwMessageHandler handler,
                             void* handlerContext) override;
    [[nodiscard]] qvResult SetRemoteAddress(const cpAddress& address) override;
    [[nodiscard]] qvResult GetRemoteAddress(const cpAddress*& address) override;
    [[nodiscard]] qvResult Close() override;
    [[nodiscard]] qvResult RaiseError() override;
    qvSmartPtr<> GetTopLayer() override;
    [[nodiscard]] qvResult LayerConnected(nwIQoSNetStack* layer) override;
    int32_t LayerReceived(nwIQoSNetStack* layer, const uint8_t* data, uint32_t length) override;
    [[nodiscard]] qvResult GetSendBuffer(const uint8_t** data, uint32_t* length) override;
    [[nodiscard]] qvResult Send(const void* data, uint32_t length) override;
    [[nodiscard]] qvResult GetReceiveRate(uint32_t& bytesPerSecond) override;
    [[nodiscard]] qvResult GetSendRate(uint32_t& bytesPerSecond) override;
    [[nodiscard]] qvResult Reserved() override;
    [[nodiscard]] qvResult GetQueuedBytes(uint32_t& count) override;
    [[nodiscard]] qvResult GetHostName(const char** name) override;
    [[nodiscard]] qvResult SetHostName(const char* name) override;
    [[nodiscard]] qvResult ReportAddressGood() override;
    [[nodiscard]] qvResult ReportAddressFailed() override;
    [[nodiscard]] qvResult ConnectHost(const char* hostName, uint16_t port) override;

    // Puts a layer made elsewhere on the stack (PushLayer makes it through the
    // class factory first). Fails when the object has no net-stack face.
    [[nodiscard]] qvResult AttachLayer(const qvSmartPtr<>& layer, uint32_t classId, bool atBottom);

    // Called by the registry.
    void OnReadable();
    void OnWritable();
    void OnConnected();
    void OnClosed(bool byPeer);
    void OnConnectRefused();
    void OnHostUnreachable();
    // Any other connect error, with its result code: ends the attempt at once,
    // as a refusal does.
    void OnConnectFailed(qvResult code);
    // recordSerial names the record the event was queued for; an event for
    // a record that has since been closed is dropped.
    void OnDeferredEvent(uint64_t recordSerial);
    void PerSecond(cpQoSTotals& totals);

    // Read access for users and tests.
    const cpQoSReceiveBuffer& ReceiveBuffer() const { return receive_; }
    cpQoSReceiveBuffer& ReceiveBuffer() { return receive_; }
    cpSocketRecord* Record() const { return record_.get(); }
    const cpCQoSContextAction* Action() const { return action_.get(); }
    uint32_t WatchFlags() const { return watch_; }
    size_t LayerCount() const { return layers_.size(); }
    int32_t SecondsAlive() const { return secondsAlive_; }

  private:
    struct LayerEntry {
        qvSmartPtr<> application;
        nwIQoSNetStack* netStack = nullptr;
        uint32_t classId = 0;
    };

    // The one place the life changes; checks what each state relies on.
    void EnterLife(cpEContextLife next);
    void SetPump(cpEContextPump pump);
    [[nodiscard]] bool IsShut() const {
        return life_ == cpEContextLife::kClosing || life_ == cpEContextLife::kClosed;
    }

    void OnConnectTimer();
    // The host cache's answer; nothing when the context has stopped waiting.
    void OnHostResolved(bool resolved, uint32_t ip);
    void StopWaitingForHost();
    void StartConnectTimer();
    void StopConnectTimer();
    // Ends a pending lookup or connect (false when none was pending).
    [[nodiscard]] bool ConnectFailed();
    void TakeNextChunk();
    [[nodiscard]] bool SendLoop();
    void Deliver();
    // Reads straight into the storage the bottom layer offers for its next
    // bytes, when the action and the layer allow it; false when it read
    // nothing, and the receive buffer's pump reads as ever.
    [[nodiscard]] bool ReceiveIntoLayer();
    void QueueDeferred(int32_t code);
    void GiveEventToLayers(int32_t code);
    int LayerIndex(const nwIQoSNetStack* layer) const;

    cpQoSChunk current_;
    cpQoSReceiveBuffer receive_;
    bool delivering_ = false;  // the layers are reading receive_
    cpSocketRecordPtr record_;
    int32_t receiveTimeout_ = kDefaultReceiveTimeout;
    int32_t connectTimeout_ = kDefaultConnectTimeout;
    uint32_t watch_ = 0;
    cpEContextLife life_ = cpEContextLife::kNew;
    cpEContextPump pump_ = cpEContextPump::kFresh;
    std::deque<cpQoSChunk> queue_;
    int32_t idleSeconds_ = 0;
    int32_t secondsAlive_ = 0;
    // Replaced as a whole when a layer is pushed; callers walk a copy, since a
    // layer may push another from inside a call.
    std::vector<LayerEntry> layers_;
    qvSmartPtr<cpCTimer> connectTimer_;
    qvSmartPtr<nwCStreamDispatcher> dispatcher_;
    std::unique_ptr<cpCQoSContextAction> action_;
    cpAddress remote_;
    cpRateMeter sendMeter_;
    cpRateMeter receiveMeter_;
    char hostName_[kHostNameSize] = {};
    std::deque<int32_t> deferred_;
    // While the context waits for the host cache's answer.
    bool waitingForHost_ = false;
};
