#pragma once

#include <cstdint>

#include "ostra/norvikqos/core/cpCTimer.h"
#include "ostra/norvikqos/object/qvSmartPtr.h"

// Runs a call once on the worker thread, on the loop's next turn for a delay of
// 0 (else from a later timer pass): for work that must not happen inside the
// caller's own call (a session must not report to its owner from inside the
// owner's Start, nor start its next attempt inside the layer's callback). Cancelled when it goes, so the
// owner it is a member of is never called after its end.
using DeferredCallback = void (*)(void* user);

class DeferredCall : public qvCWeakReferable {
  public:
    DeferredCall() = default;
    ~DeferredCall() { Cancel(); }
    DeferredCall(const DeferredCall&) = delete;
    DeferredCall& operator=(const DeferredCall&) = delete;

    // False when no timer could be started; the caller then runs it itself.
    bool Schedule(uint32_t delayMs, DeferredCallback call, void* user);
    void Cancel();
    bool Pending() const { return static_cast<bool>(timer_); }

  private:
    void OnTimer();

    qvSmartPtr<cpCTimer> timer_;
    DeferredCallback call_ = nullptr;
    void* user_ = nullptr;
};
