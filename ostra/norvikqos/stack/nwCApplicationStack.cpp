/*
 * Binds one protocol layer to its connection context. Nearly every call is handed to the context
 * when one is bound; without one, calls answer kFail, and PassUp answers 0. Received bytes go to
 * the dispatcher, which also holds the handlers registered here. Context event codes are mapped to
 * per-event hooks. SendMessage builds a sealed message and sends it down through the context.
 */
#include "ostra/norvikqos/stack/nwCApplicationStack.h"

#include <cstring>

#include "ostra/norvikqos/core/qvIQoSContext.h"
#include "ostra/norvikqos/stack/nwStreamFrame.h"

qvResult nwCApplicationStack::GetLayerReceiveRate(uint32_t& bytesPerSecond) {
    // The output is zeroed before anything else, so a caller that reads it after kFail (no context
    // bound) sees 0 and not a stale rate.
    bytesPerSecond = 0;
    return context_ ? context_->GetReceiveRate(bytesPerSecond) : qv::kFail;
}

qvResult nwCApplicationStack::GetLayerSendRate(uint32_t& bytesPerSecond) {
    bytesPerSecond = 0;
    return context_ ? context_->GetSendRate(bytesPerSecond) : qv::kFail;
}

// Data from a layer above is accepted with kOk and goes nowhere.
qvResult nwCApplicationStack::OnDataFromAbove(const nwDataChunk&) {
    return qv::kOk;
}

qvResult nwCApplicationStack::CloseContext() {
    return context_ ? context_->Close() : qv::kFail;
}

// Codes other than the four listed call no hook and answer true.
bool nwCApplicationStack::OnContextEvent(int32_t code) {
    switch (code) {
        case qvContextEvent::kConnectFailed:
            return OnConnectFailedEvent();
        case qvContextEvent::kSendDrained:
            return OnSendDrainedEvent();
        case qvContextEvent::kReceiveTimeout:
            return OnReceiveTimeoutEvent();
        case qvContextEvent::kPeriodic:
            return OnPeriodicEvent();
        default:
            return true;
    }
}

// The returned count is only what Parse wrote to consumed, 0 if it wrote nothing.
int32_t nwCApplicationStack::OnReceive(const uint8_t* data, uint32_t length) {
    int32_t consumed = 0;
    // Always succeeds; the outcome is in consumed.
    static_cast<void>(dispatcher_.Parse(data, length, consumed));
    return consumed;
}

void nwCApplicationStack::OnContextClosed() {
    // The dispatcher is stopped first, so parsing has ended before OnLayerClose runs.
    dispatcher_.Stop();
    OnLayerClose();
}

qvResult nwCApplicationStack::AssignWatchFlags(uint32_t flags) {
    return context_ ? context_->AssignWatchFlags(flags) : qv::kFail;
}

qvResult nwCApplicationStack::SetWatchFlags(uint32_t bits) {
    return context_ ? context_->SetWatchFlags(bits) : qv::kFail;
}

qvResult nwCApplicationStack::ClearWatchFlags(uint32_t bits) {
    return context_ ? context_->ClearWatchFlags(bits) : qv::kFail;
}

qvResult nwCApplicationStack::Connect(const cpAddress& address) {
    return context_ ? context_->Connect(address) : qv::kFail;
}

qvResult nwCApplicationStack::NotifyConnectedUp() {
    return context_ ? context_->LayerConnected(this) : qv::kFail;
}

int32_t nwCApplicationStack::PassUp(const uint8_t* data, uint32_t length) {
    return context_ ? context_->LayerReceived(this, data, length) : 0;
}

qvResult nwCApplicationStack::SendDown(const nwDataChunk& chunk) {
    return context_ ? context_->SendFromLayer(this, chunk) : qv::kFail;
}

qvResult nwCApplicationStack::FindLayer(uint32_t classId, qvSmartPtr<>& out) {
    // The output is emptied first, so a failed lookup or a missing context never leaves a
    // previously found object in it.
    out.Reset();
    return context_ ? context_->FindLayer(classId, out) : qv::kFail;
}

qvResult nwCApplicationStack::PushLayer(uint32_t classId, bool atBottom) {
    return context_ ? context_->PushLayer(classId, atBottom) : qv::kFail;
}

qvResult nwCApplicationStack::GetRemoteAddress(const cpAddress*& address) {
    address = nullptr;
    return context_ ? context_->GetRemoteAddress(address) : qv::kFail;
}

qvResult nwCApplicationStack::SetRemoteAddress(const cpAddress& address) {
    return context_ ? context_->SetRemoteAddress(address) : qv::kFail;
}

qvResult nwCApplicationStack::GetHostName(const char** name) {
    // name may be null; it is cleared only when given, and the context is asked either way.
    if (name)
        *name = nullptr;
    return context_ ? context_->GetHostName(name) : qv::kFail;
}

qvResult nwCApplicationStack::SetHostName(const char* name) {
    return context_ ? context_->SetHostName(name) : qv::kFail;
}

qvResult nwCApplicationStack::RegisterTypedHandler(uint16_t category, uint32_t command,
                                                   nwTypedHandler handler, void* context) {
    return dispatcher_.RegisterHandler(category, command, handler, context);
}

qvResult nwCApplicationStack::RegisterRawHandler(nwRawHandler handler, void* context) {
    return dispatcher_.RegisterRawHandler(handler, context);
}

qvResult nwCApplicationStack::SendMessage(uint16_t command, const void* payload,
                                          uint32_t payloadSize, uint16_t category) {
    nwStreamMessage message = nwStreamMessage::Allocate(payloadSize);
    // Allocation is the only failure reported: the result of SendDown is not checked, so kLayerOk
    // comes back even when no context is bound.
    if (!message.IsValid())
        return qv::kLayerFail;
    // A null payload with a nonzero size copies nothing, but the sealed message still carries
    // payloadSize bytes.
    if (payloadSize > 0 && payload)
        std::memcpy(message.Payload(), payload, payloadSize);
    const auto bytes = message.Seal(category, command);
    SendDown(nwDataChunk{bytes.data(), static_cast<uint32_t>(bytes.size())});
    return qv::kLayerOk;
}
