// The context's life, its settings and its close.
#include "ostra/norvikqos/core/cpCQoSContext.h"

#include "ostra/norvikqos/core/cpCQoS.h"
#include "util/DebugCheck.h"

using Life = cpEContextLife;
using Pump = cpEContextPump;

cpCQoSContext::~cpCQoSContext() {
    StopWaitingForHost();
    StopConnectTimer();
    layers_.clear();
    queue_.clear();
    current_.Reset();
    receive_.Free();
    action_.reset();
    deferred_.clear();
    dispatcher_.Reset();
    // A record still held (the registry went first) closes with record_.
}

void cpCQoSContext::EnterLife(Life next) {
    TVX_DCHECK(cpContextLifeMayChange(life_, next));
    life_ = next;
    pump_ = Pump::kFresh;
    // A lookup is waited for only while resolving, a connect timer runs only
    // while a lookup or connect is pending, and a closed context holds no
    // socket.
    TVX_DCHECK(next != Life::kResolving || waitingForHost_);
    TVX_DCHECK(next != Life::kConnected || (record_ && !connectTimer_ && !waitingForHost_));
    TVX_DCHECK(next != Life::kConnectFailed || (!connectTimer_ && !waitingForHost_));
    TVX_DCHECK(next != Life::kClosed || (!record_ && !connectTimer_ && !waitingForHost_));
}

void cpCQoSContext::SetPump(Pump pump) {
    TVX_DCHECK(life_ == Life::kConnected);
    pump_ = pump;
}

qvResult cpCQoSContext::QueryInterface(uint32_t id, void** out) {
    if (layers_.empty()) {
        if (out)
            *out = nullptr;
        return qv::kNoInterface;
    }
    return layers_.front().application->QueryInterface(id, out);
}

qvResult cpCQoSContext::Initialize(int32_t actionType, uint32_t watchFlags,
                                   cpSocketRecordPtr record) {
    cpCQoS* registry = cpCQoS::Instance();
    if (life_ != Life::kNew || !registry)
        return qv::kFail;
    EnterLife(Life::kInitialising);
    watch_ = watchFlags;
    const bool adopted = record != nullptr;
    qvResult result = registry->Register(this, record);
    if (qv::Failed(result)) {
        EnterLife(Life::kNew);
    } else {
        record_ = std::move(record);
        EnterLife(adopted ? Life::kConnected : Life::kSocketReady);
        result = SetAction(actionType);
    }
    return result;
}

qvResult cpCQoSContext::SetActionParameter(int32_t direction, const uint32_t& value) {
    if (!action_)
        return qv::kFail;
    action_->SetParameter(direction, value);
    return qv::kOk;
}

qvResult cpCQoSContext::SetAction(int32_t type) {
    if (action_ && action_->Type() == type)
        return qv::kOk;
    action_.reset();
    action_ = cpCreateContextAction(type, record_, current_, receive_);
    return action_ ? qv::kOk : qv::kFail;
}

qvResult cpCQoSContext::AssignWatchFlags(uint32_t flags) {
    watch_ = flags;
    return qv::kOk;
}

qvResult cpCQoSContext::SetWatchFlags(uint32_t bits) {
    watch_ |= bits;
    return qv::kOk;
}

qvResult cpCQoSContext::ClearWatchFlags(uint32_t bits) {
    watch_ &= ~bits;
    return qv::kOk;
}

qvResult cpCQoSContext::SetTimeout(int32_t kind, const int32_t* value) {
    if (!value)
        return qv::kFail;
    qvResult result = qv::kOk;
    switch (kind) {
        case qvTimeoutKind::kConnect:
            connectTimeout_ = *value;
            break;
        case qvTimeoutKind::kReceive:
            receiveTimeout_ = *value;
            break;
        case qvTimeoutKind::kPeriodic:
            // The periodic event has no trigger that is ever met, so its
            // configuration is taken and not kept.
            break;
        default:
            result = qv::kFail;
            break;
    }
    return result;
}

qvResult cpCQoSContext::GetState(int32_t& state) {
    state = cpContextStateValue(life_, pump_);
    return qv::kOk;
}

qvResult cpCQoSContext::Close() {
    if (life_ == Life::kNew || IsShut())
        return qv::kOk;
    // Unregistering drops the slot's reference, which may be the last one.
    qvSmartPtr<cpCQoSContext> self(this);
    StopWaitingForHost();
    StopConnectTimer();
    EnterLife(Life::kClosing);
    if (record_) {
        if (cpCQoS* registry = cpCQoS::Instance())
            registry->Unregister(this, std::move(record_));
        record_.reset();
    }
    const auto layers = layers_;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        it->netStack->OnContextClosed();
    EnterLife(Life::kClosed);
    // Nothing is read any more: a closed context waiting for its deferred
    // release must not hold the block it kept between reads.
    if (!delivering_)
        receive_.Free();
    return qv::kOk;
}

void cpCQoSContext::OnClosed(bool) {
    // Closing answers only whether anything was still open.
    static_cast<void>(Close());
}

qvResult cpCQoSContext::GetReceiveRate(uint32_t& bytesPerSecond) {
    if (!(watch_ & qvWatch::kCountReceived))
        return qv::kFail;
    bytesPerSecond = receiveMeter_.Take();
    return qv::kOk;
}

qvResult cpCQoSContext::GetSendRate(uint32_t& bytesPerSecond) {
    if (!(watch_ & qvWatch::kCountSent))
        return qv::kFail;
    bytesPerSecond = sendMeter_.Take();
    return qv::kOk;
}

qvResult cpCQoSContext::Reserved() {
    return qv::kOk;
}
