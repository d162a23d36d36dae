// Receiving: straight into the bottom layer's storage where it offers some,
// else through the receive buffer, and the dispatcher of a context without
// layers.
#include "ostra/norvikqos/core/cpCQoSContext.h"
#include "ostra/norvikqos/core/cpIReceiveTarget.h"

using Life = cpEContextLife;
using Pump = cpEContextPump;

void cpCQoSContext::OnReadable() {
    if (!record_ || life_ != Life::kConnected || pump_ == Pump::kReceiving)
        return;
    idleSeconds_ = 0;
    SetPump(Pump::kReceiving);
    if (ReceiveIntoLayer()) {
        if (life_ == Life::kConnected && pump_ == Pump::kReceiving)
            SetPump(Pump::kIdle);
        return;
    }
    const uint32_t n = action_ ? action_->ReceivePump() : 0;
    if (n > 0 && (watch_ & qvWatch::kCountReceived))
        receiveMeter_.Count(n);
    if (life_ == Life::kConnected && pump_ == Pump::kReceiving)
        SetPump(Pump::kIdle);
    if (n > 0)
        Deliver();
}

bool cpCQoSContext::ReceiveIntoLayer() {
    if (!action_ || !action_->ReceivesInto() || layers_.empty() || receive_.Length() != 0)
        return false;
    qvSmartPtr<cpCQoSContext> self(this);
    const LayerEntry bottom = layers_.back();
    void* face = nullptr;
    if (qv::Failed(bottom.application->QueryInterface(kReceiveTargetInterfaceId, &face)) || !face)
        return false;
    auto* target = static_cast<cpIReceiveTarget*>(face);
    uint32_t total = 0;
    // The same per-event limit as the receive buffer's pump; each layer call
    // may close the context, change its action or push a layer below this one.
    while (total <= cpQoSAction::kReceiveLimit && record_ && action_ && action_->ReceivesInto() &&
           layers_.back().netStack == bottom.netStack) {
        uint32_t room = 0;
        uint8_t* at = target->ReceiveTarget(room);
        if (!at || room == 0)
            break;
        SetPump(Pump::kReceiving);
        uint32_t n = 0;
        if (!action_->ReceiveInto(at, room, n))
            break;
        // The layers hear of the bytes as after the receive buffer's pump.
        if (pump_ == Pump::kReceiving)
            SetPump(Pump::kIdle);
        total += n;
        if (watch_ & qvWatch::kCountReceived)
            receiveMeter_.Count(n);
        const int32_t taken = target->OnReceivedInPlace(n);
        if (taken < 0 || static_cast<uint32_t>(taken) != n) {
            // Closing answers only whether anything was still open.
            static_cast<void>(Close());
            break;
        }
        if (IsShut())
            break;
    }
    return total > 0;
}

void cpCQoSContext::Deliver() {
    if (IsShut())
        return;
    qvSmartPtr<cpCQoSContext> self(this);
    // A layer may close the context while it still reads the buffer; the block
    // is given back once the delivery is over.
    struct DeliveryScope {
        cpCQoSContext& context;
        explicit DeliveryScope(cpCQoSContext& c) : context(c) { context.delivering_ = true; }
        ~DeliveryScope() {
            context.delivering_ = false;
            if (context.IsShut())
                context.receive_.Free();
        }
    } scope(*this);
    if (layers_.empty()) {
        // With neither layers nor handlers the bytes stay for a later reader.
        if (!dispatcher_)
            return;
        const qvSmartPtr<nwCStreamDispatcher> dispatcher = dispatcher_;
        int32_t consumed = 0;
        // A stream the dispatcher cannot read comes back as a negative count.
        static_cast<void>(dispatcher->Parse(receive_.Data(), receive_.Length(), consumed));
        if (consumed < 0) {
            static_cast<void>(Close());
            return;
        }
        // Handled messages leave the buffer, so the next read does not hand
        // them to their handlers a second time.
        receive_.Consume(static_cast<uint32_t>(consumed));
        if (layers_.empty() || IsShut())
            return;
        dispatcher_.Reset();
        if (receive_.Length() == 0)
            return;
    }
    const LayerEntry bottom = layers_.back();
    const uint32_t length = receive_.Length();
    const int32_t consumed = bottom.netStack->OnReceive(receive_.Data(), length);
    if (consumed < 0 || static_cast<uint32_t>(consumed) > length) {
        // Closing answers only whether anything was still open.
        static_cast<void>(Close());
    } else if (static_cast<uint32_t>(consumed) == length) {
        receive_.Clear();
    } else {
        receive_.Consume(static_cast<uint32_t>(consumed));
    }
}

qvResult cpCQoSContext::RegisterHandler(uint16_t category, uint32_t command,
                                        nwMessageHandler handler, void* handlerContext) {
    if (!dispatcher_ && !dispatcher_.CreateInstance(qvClassId::kStreamDispatcher))
        return qv::kFail;
    return qv::Succeeded(dispatcher_->RegisterHandler(category, command, handler, handlerContext))
               ? qv::kOk
               : qv::kFail;
}
