/*
 * Declares the agent layer: the qvIAgentLayer methods plus the stack hooks it overrides, with the
 * listener and its context kept as plain fields that only SetEventListener sets.
 */
#pragma once

#include "ostra/norvikqos/agent/qvIAgentLayer.h"
#include "ostra/norvikqos/stack/nwTLayer.h"

// The agent protocol on a connection: report messages out, result bytes back.
class nwCAgentLayer final : public nwTLayer<qvIAgentLayer> {
  public:
    nwCAgentLayer();

    [[nodiscard]] qvResult SetEventListener(nwIAgentListener* listener, uint32_t context) override;
    [[nodiscard]] qvResult SendReport(const nwAgentReport& report) override;

    [[nodiscard]] bool OnLayerConnected() override;
    void OnLayerClose() override;
    [[nodiscard]] bool OnConnectFailedEvent() override;
    [[nodiscard]] bool OnReceiveTimeoutEvent() override;

  private:
    void RegisterParser();
    static void OnReply(const uint8_t* payload, uint32_t length, void* self);

    nwIAgentListener* listener_ = nullptr;
    // Passed back unchanged as the first argument of every listener call.
    uint32_t listenerContext_ = 0;
};
