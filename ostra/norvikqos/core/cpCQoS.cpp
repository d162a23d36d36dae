/*
 * Keeps the process-wide socket registry: a fixed table of context slots, an event source that
 * reports socket readiness by slot number, and a once-a-second timer. Register makes or adopts a
 * non-blocking record and ties it to a free slot. OnSocketEvent and OnDeferred find the slot's
 * context under the engine lock and call it. Unregister empties the slot and then closes the
 * record. OnSecond refills the shared budget and steps every registered context.
 */
#include "ostra/norvikqos/core/cpCQoS.h"

#include "platform/Clock.h"

#include <mutex>

#include "ostra/norvikqos/core/cpCHostLookup.h"
#include "ostra/norvikqos/core/cpCQoSContext.h"
#include "ostra/norvikqos/core/cpSocketOps.h"
#include "platform/EventLoop.h"

namespace {
cpCQoS* gInstance = nullptr;
}

cpCQoS::cpCQoS(qvSmartPtr<cpCMutex> lock, platform::EventLoop* loop) : lock_(std::move(lock)) {
    // Instance() answers the most recently built registry until that registry's destructor clears
    // it.
    gInstance = this;
    if (loop && loop->IsValid()) {
        source_ = std::make_unique<platform::SocketEventSource>(*loop, *this);
        lookup_ = std::make_unique<cpCHostLookup>(*loop, lock_);
    }
    // When the timer cannot be made or started, secondTimer_ stays empty, and MsUntilNextSecond
    // then answers kSecondMs.
    if (secondTimer_.CreateInstance(qvClassId::kTimer) &&
        qv::Failed(secondTimer_->Start(kSecondMs, qvWeakPtr<cpCQoS>(this), &cpCQoS::OnSecond,
                                       cpTimerTag::kBandwidthSecond, lock_)))
        secondTimer_.Reset();
}

cpCQoS::~cpCQoS() {
    // Waiting contexts get no answer once the registry is going.
    lookup_.reset();
    if (secondTimer_) {
        // A timer's stop cannot fail.
        static_cast<void>(secondTimer_->Stop());
        secondTimer_.Reset();
    }
    // The source goes first, so that no socket stays watched once its context
    // (and with it the record) is gone; contexts still registered then lose
    // their slot reference and their records close with them.
    source_.reset();
    for (auto& slot : slots_)
        slot.Reset();
    if (gInstance == this)
        gInstance = nullptr;
}

cpCQoS* cpCQoS::Instance() {
    return gInstance;
}

// Searches from the slot after nextSlot_ up to the end, then wraps to the slots below it, without
// checking nextSlot_ itself. For example, with nextSlot_ 62, slot 63 taken and slot 5 the first
// empty one, it picks 5. When every slot is taken, nextSlot_ stays unchanged, so Register finds it
// occupied and fails.
void cpCQoS::AdvanceNextSlot() {
    for (int32_t i = nextSlot_ + 1; i < kSlotCount; ++i) {
        if (!slots_[i]) {
            nextSlot_ = i;
            return;
        }
    }
    for (int32_t i = 0; i < nextSlot_; ++i) {
        if (!slots_[i]) {
            nextSlot_ = i;
            return;
        }
    }
}

qvResult cpCQoS::Register(cpCQoSContext* context, cpSocketRecordPtr& record) {
    if (!context || !source_)
        return qv::kFail;
    // Only a record made here is reset on failure; a record passed in stays with the caller.
    const bool made = !record;
    // A socket that could not be made, or one left blocking, would stall the
    // loop: neither is registered.
    if (made && qv::Failed(cpSock::Create(record, platform::sock::kStream)))
        record.reset();
    if (record && qv::Failed(cpSock::SetNonBlocking(record.get(), 0))) {
        if (made)
            record.reset();
        return qv::kFail;
    }

    std::lock_guard guard(*lock_);
    // nextSlot_ can still be occupied when an earlier search found no free slot, so the search
    // runs again here.
    if (slots_[nextSlot_])
        AdvanceNextSlot();
    const int32_t slot = nextSlot_;
    if (slots_[slot] || !record ||
        qv::Failed(cpSock::RegisterForEvents(source_.get(), record.get(), slot))) {
        if (made)
            record.reset();
        return qv::kFail;
    }
    slots_[slot] = context;
    AdvanceNextSlot();
    return qv::kOk;
}

void cpCQoS::Unregister(cpCQoSContext* context, cpSocketRecordPtr record) {
    if (!record)
        return;
    // The slot's reference moves into released, which lives past both the guard and Close, so a
    // final release of the context happens after the lock is dropped.
    qvSmartPtr<cpCQoSContext> released;
    {
        std::lock_guard guard(*lock_);
        int32_t slot = -1;
        // The slot is emptied only when the source names a valid slot that still holds this
        // context.
        if (qv::Succeeded(cpSock::Unregister(source_.get(), record.get(), slot)) && slot >= 0 &&
            slot < kSlotCount && slots_[slot] == context)
            released = std::move(slots_[slot]);
    }
    // Closing answers only whether anything was still open.
    static_cast<void>(cpSock::Close(record));
}

cpCQoSContext* cpCQoS::ContextAt(int32_t slot) const {
    if (slot < 0 || slot >= kSlotCount)
        return nullptr;
    return slots_[slot].Get();
}

void cpCQoS::OnSocketEvent(int slot, platform::SocketEvent event, int error) {
    std::lock_guard guard(*lock_);
    // The handler may close the context and so empty its slot.
    qvSmartPtr<cpCQoSContext> context(ContextAt(slot));
    if (!context)
        return;
    switch (event) {
        case platform::SocketEvent::Readable:
            context->OnReadable();
            break;
        case platform::SocketEvent::Writable:
            context->OnWritable();
            break;
        case platform::SocketEvent::Connected:
            context->OnConnected();
            break;
        case platform::SocketEvent::Refused:
            context->OnConnectRefused();
            break;
        case platform::SocketEvent::Unreachable:
            context->OnHostUnreachable();
            break;
        case platform::SocketEvent::ConnectFailed:
            context->OnConnectFailed(error);
            break;
        case platform::SocketEvent::ClosedByPeer:
            context->OnClosed(true);
            break;
        case platform::SocketEvent::AcceptReady:
            break;
    }
}

void cpCQoS::OnDeferred(int slot, uint64_t recordSerial) {
    std::lock_guard guard(*lock_);
    qvSmartPtr<cpCQoSContext> context(ContextAt(slot));
    if (context)
        context->OnDeferredEvent(recordSerial);
}

void cpCQoS::OnSecond() {
    // Each second the budgets start again from their limits, the used counts restart at zero, and
    // second counts the steps.
    budget_.sendBudget = budget_.sendLimit;
    budget_.receiveBudget = budget_.receiveLimit;
    budget_.sendUsed = 0;
    budget_.receiveUsed = 0;
    std::lock_guard guard(*lock_);
    cpQoSTotals totals;
    for (int32_t i = 0; i < kSlotCount; ++i) {
        // Holding a reference keeps the context alive if PerSecond closes it and empties its slot.
        qvSmartPtr<cpCQoSContext> context(slots_[i].Get());
        if (context)
            context->PerSecond(totals);
    }
    ++budget_.second;
}

uint32_t cpCQoS::MsUntilNextSecond() const {
    if (!secondTimer_ || !secondTimer_->IsRunning())
        return kSecondMs;
    // left is the time from now until the timer is due. A time of 1500 ms answers 1000, 250 ms
    // answers 250, and an overdue timer answers 0.
    const int64_t left = platform::ElapsedMs(platform::Clock().Now(), secondTimer_->Due());
    if (left <= 0)
        return 0;
    return left > kSecondMs ? kSecondMs : static_cast<uint32_t>(left);
}
