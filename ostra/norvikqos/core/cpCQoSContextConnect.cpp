// Connecting: the connect call, its time-out and how an attempt ends.
#include "ostra/norvikqos/core/cpCQoS.h"
#include "ostra/norvikqos/core/cpCQoSContext.h"
#include "ostra/norvikqos/core/cpSocketOps.h"

using Life = cpEContextLife;

qvResult cpCQoSContext::Connect(const cpAddress& address) {
    if (life_ != Life::kSocketReady)
        return qv::kFail;
    EnterLife(Life::kConnecting);
    qvResult result = cpSock::Connect(record_.get(), address);
    if (qv::Succeeded(result)) {
        OnConnected();
        result = qv::kOk;
    } else if (qv::Condition(result) == platform::net::kConditionWouldBlock) {
        StartConnectTimer();
        result = qv::kOk;
    } else {
        // The caller hears of the failure at once; event 32 still closes the
        // context for layers that only listen.
        EnterLife(Life::kConnectFailed);
        // Only queues the error event, which has no failure of its own.
        static_cast<void>(RaiseError());
    }
    return result;
}

qvResult cpCQoSContext::ConnectAddress(const cpAddress& address) {
    return Connect(address);
}

void cpCQoSContext::StartConnectTimer() {
    StopConnectTimer();
    cpCQoS* registry = cpCQoS::Instance();
    if (!connectTimer_.CreateInstance(qvClassId::kTimer))
        return;
    qvSmartPtr<> owner;
    if (cpCMutex* lock = registry ? registry->EngineLock() : nullptr)
        owner = qvSmartPtr<>(lock);
    if (qv::Failed(connectTimer_->Start(static_cast<uint32_t>(connectTimeout_) * 1000u,
                                        qvWeakPtr<cpCQoSContext>(this),
                                        &cpCQoSContext::OnConnectTimer,
                                        cpTimerTag::kConnectionTimeouts, owner)))
        connectTimer_.Reset();
}

void cpCQoSContext::StopConnectTimer() {
    if (!connectTimer_)
        return;
    // A timer's stop cannot fail.
    static_cast<void>(connectTimer_->Stop());
    connectTimer_.Reset();
}

void cpCQoSContext::OnConnectTimer() {
    // A connect that is no longer pending has nothing to fail.
    static_cast<void>(ConnectFailed());
}

bool cpCQoSContext::ConnectFailed() {
    const bool pending = life_ == Life::kResolving || life_ == Life::kConnecting;
    if (pending) {
        StopWaitingForHost();
        StopConnectTimer();
        EnterLife(Life::kConnectFailed);
        if (record_)
            QueueDeferred(qvContextEvent::kConnectFailed);
    }
    return pending;
}

void cpCQoSContext::OnConnectRefused() {
    static_cast<void>(ConnectFailed());
}

void cpCQoSContext::OnConnectFailed(qvResult) {
    static_cast<void>(ConnectFailed());
}

void cpCQoSContext::OnHostUnreachable() {
    if (!ConnectFailed())
        return;
    const auto layers = layers_;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        if (!it->netStack->OnLayerConnectFailed())
            break;
    }
}

void cpCQoSContext::OnConnected() {
    if (life_ != Life::kConnecting && life_ != Life::kConnectFailed)
        return;
    StopConnectTimer();
    EnterLife(Life::kConnected);
    const auto layers = layers_;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        if (!it->netStack->OnLayerConnected())
            break;
    }
    if (!SendLoop())
        // Only queues the error event, which has no failure of its own.
        static_cast<void>(RaiseError());
}
