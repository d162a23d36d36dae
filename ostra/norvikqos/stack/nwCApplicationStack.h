#pragma once

#include <cstdint>

#include "ostra/norvikqos/core/cpAddress.h"
#include "ostra/norvikqos/object/qvSmartPtr.h"
#include "ostra/norvikqos/stack/nwCStreamDispatcher.h"
#include "ostra/norvikqos/stack/nwIQoSNetStack.h"

// Base of every protocol layer: the net-stack operations that only forward to
// the context the layer is pushed on, the dispatch of context events to the
// layer's own handlers, and an embedded stream dispatcher that reads framed
// messages from the bytes below. Forwarding operations answer 0x80200000 (or
// do nothing) while the layer has not been pushed.
class nwCApplicationStack : public nwIQoSNetStack {
  public:
    [[nodiscard]] qvResult GetLayerReceiveRate(uint32_t& bytesPerSecond) override;
    [[nodiscard]] qvResult GetLayerSendRate(uint32_t& bytesPerSecond) override;
    // Only layers placed under others (TLS) take data from above.
    [[nodiscard]] qvResult OnDataFromAbove(const nwDataChunk& chunk) override;
    [[nodiscard]] qvResult CloseContext() override;
    [[nodiscard]] bool OnLayerConnected() override { return true; }
    [[nodiscard]] bool OnLayerConnectFailed() override { return true; }
    [[nodiscard]] bool OnContextEvent(int32_t code) override;
    // Framed messages go to the dispatcher's handlers.
    int32_t OnReceive(const uint8_t* data, uint32_t length) override;
    // Stops the dispatcher for good, then tells the concrete layer.
    void OnContextClosed() override;
    [[nodiscard]] qvResult AssignWatchFlags(uint32_t flags) override;
    [[nodiscard]] qvResult SetWatchFlags(uint32_t bits) override;
    [[nodiscard]] qvResult ClearWatchFlags(uint32_t bits) override;
    [[nodiscard]] qvResult Connect(const cpAddress& address) override;
    [[nodiscard]] qvResult NotifyConnectedUp() override;
    int32_t PassUp(const uint8_t* data, uint32_t length) override;
    [[nodiscard]] qvResult SendDown(const nwDataChunk& chunk) override;

    // The connection closed: each concrete layer tells its listener.
    virtual void OnLayerClose() = 0;
    [[nodiscard]] virtual bool OnConnectFailedEvent() { return true; }
    [[nodiscard]] virtual bool OnSendDrainedEvent() { return true; }
    [[nodiscard]] virtual bool OnReceiveTimeoutEvent() { return true; }
    [[nodiscard]] virtual bool OnPeriodicEvent() { return true; }

    nwCStreamDispatcher& Dispatcher() { return dispatcher_; }

  protected:
    nwCApplicationStack() = default;

    [[nodiscard]] qvResult FindLayer(uint32_t classId, qvSmartPtr<>& out);
    [[nodiscard]] qvResult PushLayer(uint32_t classId, bool atBottom);
    [[nodiscard]] qvResult GetRemoteAddress(const cpAddress*& address);
    [[nodiscard]] qvResult SetRemoteAddress(const cpAddress& address);
    [[nodiscard]] qvResult GetHostName(const char** name);
    [[nodiscard]] qvResult SetHostName(const char* name);
    [[nodiscard]] qvResult RegisterTypedHandler(uint16_t category, uint32_t command, nwTypedHandler handler,
                                  void* context);
    [[nodiscard]] qvResult RegisterRawHandler(nwRawHandler handler, void* context);
    // Builds one framed message around the payload and sends it down; the
    // payload is copied once, into the message block.
    [[nodiscard]] qvResult SendMessage(uint16_t command, const void* payload, uint32_t payloadSize,
                         uint16_t category);

  private:
    // Embedded: never released through its count.
    nwCStreamDispatcher dispatcher_;
};
