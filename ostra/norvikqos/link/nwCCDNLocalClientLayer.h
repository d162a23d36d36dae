#pragma once

#include <vector>

#include "ostra/norvikqos/link/qvICDNLocalClientLayer.h"
#include "ostra/norvikqos/stack/nwTLayer.h"

// The client side of the local engine link: job messages to the engine, its
// reports back to the listener. An engine message that does not fit its
// layout closes the connection before any of it is handed on.
class nwCCDNLocalClientLayer final : public nwTLayer<qvICDNLocalClientLayer> {
  public:
    nwCCDNLocalClientLayer();

    [[nodiscard]] qvResult SetEventListener(nwICDNLocalClientEventListener* listener, uint32_t context) override;
    [[nodiscard]] qvResult SendJobMode(const nwCDNJobModeRecord& record) override;
    [[nodiscard]] qvResult SendJobKind(const nwCDNJobKindRecord& record) override;
    [[nodiscard]] qvResult SendJobList(const nwCDNJobList& list) override;
    [[nodiscard]] qvResult SendJobListBegin(const nwCDNJobListHeader& header) override;
    [[nodiscard]] qvResult SendJobFile(const nwCDNJobFileRecord& record) override;
    [[nodiscard]] qvResult SendJobListEnd(uint32_t serial) override;
    [[nodiscard]] qvResult SendStopJob(const nwCDNJobKeyRecord& record) override;
    [[nodiscard]] qvResult SendEngineText(std::string_view text) override;
    [[nodiscard]] qvResult SendJobValue(const nwCDNJobValueRecord& record) override;
    [[nodiscard]] qvResult SendJobFlag(uint32_t serial) override;
    [[nodiscard]] qvResult SendResumeAnswer(const nwCDNResumeAnswerRecord& record) override;
    [[nodiscard]] qvResult SendCommand22() override;

    [[nodiscard]] bool OnLayerConnected() override;
    void OnLayerClose() override;
    [[nodiscard]] bool OnConnectFailedEvent() override;
    [[nodiscard]] bool OnReceiveTimeoutEvent() override;
    int32_t OnReceive(const uint8_t* data, uint32_t length) override;

  private:
    void RegisterParser();
    [[nodiscard]] qvResult Send(nwStreamMessage message);
    // A malformed engine message: nothing more is parsed and the receive
    // reports an error, which closes the connection.
    void Reject();

    static void OnAccepted(const uint8_t* payload, uint32_t length, void* self);
    static void OnError(const uint8_t* payload, uint32_t length, void* self);
    static void OnProgress(const uint8_t* payload, uint32_t length, void* self);
    static void OnFinished(const uint8_t* payload, uint32_t length, void* self);
    static void OnCompleted(const uint8_t* payload, uint32_t length, void* self);
    static void OnNotice(const uint8_t* payload, uint32_t length, void* self);
    static void OnDown(const uint8_t* payload, uint32_t length, void* self);
    static void OnUp(const uint8_t* payload, uint32_t length, void* self);
    static void OnCompletedDetail(const uint8_t* payload, uint32_t length, void* self);
    static void OnResume(const uint8_t* payload, uint32_t length, void* self);
    static void OnState(const uint8_t* payload, uint32_t length, void* self);

    nwICDNLocalClientEventListener* listener_ = nullptr;
    uint32_t listenerContext_ = 0;
    bool malformed_ = false;
    // Reused between progress reports, so a report allocates only when it
    // carries more entries than any before.
    std::vector<nwCDNProgressEntry> progressEntries_;
};
