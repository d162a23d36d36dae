#include "library/common/DeferredCall.h"

bool DeferredCall::Schedule(uint32_t delayMs, DeferredCallback call, void* user) {
    Cancel();
    call_ = call;
    user_ = user;
    if (timer_.CreateInstance(qvClassId::kTimer) &&
        qv::Succeeded(timer_->Start(delayMs, qvWeakPtr<DeferredCall>(this), &DeferredCall::OnTimer, 0)))
        return true;
    timer_.Reset();
    return false;
}

void DeferredCall::Cancel() {
    if (!timer_)
        return;
    // A timer's stop cannot fail.
    static_cast<void>(timer_->Stop());
    timer_.Reset();
}

void DeferredCall::OnTimer() {
    // Stopped before the call, which may schedule again or destroy the owner
    // (and this with it): nothing of this is touched after the call.
    Cancel();
    const DeferredCallback call = call_;
    call(user_);
}
