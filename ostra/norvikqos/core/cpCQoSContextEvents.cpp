// Deferred events, delivered one a loop turn through the event source, and
// the once-a-second step.
#include "ostra/norvikqos/core/cpCQoSContext.h"
#include "ostra/norvikqos/core/cpSocketOps.h"

using Life = cpEContextLife;

qvResult cpCQoSContext::RaiseError() {
    QueueDeferred(qvContextEvent::kSocketError);
    return qv::kOk;
}

void cpCQoSContext::QueueDeferred(int32_t code) {
    if (!record_)
        return;
    deferred_.push_back(code);
    // Fails only for a record no longer registered: nothing is left to watch.
    static_cast<void>(cpSock::PostDeferred(record_.get()));
}

void cpCQoSContext::OnDeferredEvent(uint64_t recordSerial) {
    if (!record_ || record_->serial != recordSerial || deferred_.empty())
        return;
    qvSmartPtr<cpCQoSContext> self(this);
    const int32_t code = deferred_.front();
    deferred_.pop_front();
    if (code == qvContextEvent::kReceiveTimeout) {
        // A read since the event was queued cancels it.
        if (idleSeconds_ < receiveTimeout_ || !(watch_ & qvWatch::kReceiveTimeout))
            return;
        static_cast<void>(ReportAddressFailed());  // nothing to tell without a host name
    } else if (code == qvContextEvent::kConnectFailed) {
        // A connect that completed after its failure was queued stands.
        if (!(watch_ & qvWatch::kConnectFailed) || life_ == Life::kConnected)
            return;
        static_cast<void>(ReportAddressFailed());
    }
    if (watch_ & static_cast<uint32_t>(code))
        GiveEventToLayers(code);
    if (code == qvContextEvent::kConnectFailed || code == qvContextEvent::kSocketError)
        // Closing answers only whether anything was still open.
        static_cast<void>(Close());
}

void cpCQoSContext::PerSecond(cpQoSTotals& totals) {
    ++secondsAlive_;
    if (idleSeconds_ == receiveTimeout_ && (watch_ & qvWatch::kReceiveTimeout))
        QueueDeferred(qvContextEvent::kReceiveTimeout);
    ++idleSeconds_;
    if (action_) {
        action_->PerSecond(totals);
        // Only one flag is taken a second; a failed re-arm leaves the socket
        // as it is, to be woken by its next event.
        if (action_->TakeReceiveBlocked())
            static_cast<void>(RearmEvents());
        else if (action_->TakeSendBlocked())
            static_cast<void>(RearmEvents());
    }
    // The periodic event (watch flag 64) has no trigger that is ever met.
}

qvResult cpCQoSContext::RearmEvents() {
    if (!record_)
        return qv::kFail;
    return cpSock::Rearm(record_.get());
}
