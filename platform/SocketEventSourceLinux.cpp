/*
 * Turns level-triggered epoll readiness into the slot events the contract promises by keeping each
 * socket's epoll mask to exactly what should be reported next. The Note calls, Rearm and each
 * report change a slot's phase and its read and write flags. Sync then brings the kernel mask in
 * line through the loop's fd watches. OnReady runs under the engine lock and dispatches by phase.
 * Deferred events are queued and drained one per loop turn by posted tasks that check a weak
 * pointer first.
 */
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <deque>

#include "platform/SocketEventSource.h"
#include "platform/linux/FdWatch.h"

namespace platform {
namespace {

int Fd(sock::Handle handle) {
    return static_cast<int>(handle);
}

// Reading SO_ERROR also clears it. If getsockopt itself fails, its errno is returned, so the
// result is still nonzero.
int PendingError(sock::Handle handle) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(Fd(handle), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

// A failed FIONREAD counts as nothing unread, so callers move on to reporting the close.
int BytesUnread(sock::Handle handle) {
    int count = 0;
    if (ioctl(Fd(handle), FIONREAD, &count) != 0)
        return 0;
    return count;
}

// SO_ACCEPTCONN is set only on a listening socket; a failed query counts as not listening.
bool IsListening(sock::Handle handle) {
    int on = 0;
    socklen_t length = sizeof on;
    return getsockopt(Fd(handle), SOL_SOCKET, SO_ACCEPTCONN, &on, &length) == 0 && on != 0;
}

// getpeername succeeds only once the socket has a connected peer.
bool HasPeer(sock::Handle handle) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return getpeername(Fd(handle), reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// Peer close or socket error; epoll reports EPOLLHUP and EPOLLERR whatever the mask, but
// EPOLLRDHUP only when asked for.
constexpr uint32_t kHangUp = EPOLLRDHUP | EPOLLHUP | EPOLLERR;

}  // namespace

// Each socket is watched with epoll, its mask kept to what the contract
// wants reported next, so a level-triggered epoll reports no more than the
// system's notifications would.
struct SocketEventSource::Impl {
    // Idle and Done both want nothing, so such a socket is kept out of epoll.
    enum class Phase : uint8_t { Idle, Connecting, Connected, Listening, Done };

    // Each slot has two handlers, and a watch uses the one matching the serial's low bit. An event
    // collected for the previous registration of the slot then carries the wrong parity and is
    // dropped in OnReady.
    struct Handler final : IFdHandler {
        Impl* source = nullptr;
        int slot = 0;
        uint32_t parity = 0;
        void OnFdReady(uint32_t events) override { source->OnReady(slot, parity, events); }
    };

    struct Slot {
        sock::Handle handle = sock::kInvalidHandle;
        uint32_t serial = 0;  // registrations so far; its low bit picks the handler
        Phase phase = Phase::Idle;
        // Set while a Readable or AcceptReady report is due; cleared when it is made and set again
        // by NoteReceive or Rearm.
        bool readEnabled = false;
        // Set while a Writable report is due; NoteSendRefused or Rearm sets it again.
        bool writeWanted = false;
        // The peer has hung up but data was still unread at that time.
        bool peerClosed = false;
        // Mask last given to epoll, so Sync calls Rewatch only when it changes.
        uint32_t kernelMask = 0;
        bool inEpoll = false;
        Handler handlers[2];
    };

    struct Deferred {
        int slot;
        uint64_t token;
    };

    Impl(EventLoop& loop, ISocketEventSink& sink);

    bool Register(int slot, sock::Handle handle);
    bool Unregister(int slot);
    void Rearm(int slot);
    void NoteConnect(int slot, int sysError);
    void NoteListen(int slot);
    void NoteReceive(int slot);
    void NoteSendRefused(int slot);
    void PostDeferred(int slot, uint64_t token);

    void OnReady(int slot, uint32_t parity, uint32_t events);
    // Reports and answers whether the same registration is still in place.
    bool Report(int slot, uint32_t serial, SocketEvent event, int error);
    void OnConnectingReady(int slot, uint32_t serial);
    void OnConnectedReady(int slot, uint32_t serial, uint32_t events);
    uint32_t DesiredMask(const Slot& s) const;
    void Sync(int slot);
    void ScheduleDrain();
    void DrainOne();
    Slot* Live(int slot);

    EventLoop& loop_;
    ISocketEventSink& sink_;
    Slot slots_[kSlots];
    std::deque<Deferred> deferred_;
    // True while a drain task is posted, so PostDeferred posts at most one at a time.
    bool drainScheduled_ = false;
    // Posted drain tasks hold this weakly, so a task that outlives the source
    // does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

SocketEventSource::SocketEventSource(EventLoop& loop, ISocketEventSink& sink)
    : impl_(std::make_unique<Impl>(loop, sink)) {}

SocketEventSource::~SocketEventSource() {
    // Reset first so drain tasks still queued in the loop do nothing, then unwatch every slot so
    // no watch keeps a handler pointing into the freed Impl.
    impl_->alive_.reset();
    for (int i = 0; i < kSlots; ++i)
        impl_->Unregister(i);
}

bool SocketEventSource::IsValid() const {
    return impl_->loop_.IsValid();
}
bool SocketEventSource::Register(int slot, sock::Handle handle) {
    return impl_->Register(slot, handle);
}
bool SocketEventSource::Unregister(int slot) {
    return impl_->Unregister(slot);
}
void SocketEventSource::Rearm(int slot) {
    impl_->Rearm(slot);
}
void SocketEventSource::NoteConnect(int slot, int sysError) {
    impl_->NoteConnect(slot, sysError);
}
void SocketEventSource::NoteListen(int slot) {
    impl_->NoteListen(slot);
}
void SocketEventSource::NoteReceive(int slot) {
    impl_->NoteReceive(slot);
}
void SocketEventSource::NoteSendRefused(int slot) {
    impl_->NoteSendRefused(slot);
}
void SocketEventSource::PostDeferred(int slot, uint64_t token) {
    impl_->PostDeferred(slot, token);
}
size_t SocketEventSource::DeferredPending() const {
    return impl_->deferred_.size();
}

SocketEventSource::Impl::Impl(EventLoop& loop, ISocketEventSink& sink)
    : loop_(loop), sink_(sink) {
    // The handlers point at this Impl, which stays in place because it is owned through a
    // unique_ptr.
    for (int i = 0; i < kSlots; ++i) {
        for (uint32_t p = 0; p < 2; ++p) {
            Handler& handler = slots_[i].handlers[p];
            handler.source = this;
            handler.slot = i;
            handler.parity = p;
        }
    }
}

SocketEventSource::Impl::Slot* SocketEventSource::Impl::Live(int slot) {
    if (slot < 0 || slot >= kSlots || slots_[slot].handle == sock::kInvalidHandle)
        return nullptr;
    return &slots_[slot];
}

bool SocketEventSource::Impl::Register(int slot, sock::Handle handle) {
    if (slot < 0 || slot >= kSlots)
        return false;
    Slot& s = slots_[slot];
    if (s.handle != sock::kInvalidHandle || s.inEpoll)
        return false;
    // A new serial flips the parity: with serial 4 becoming 5, watches use handler 1, and events
    // queued for handler 0 are ignored.
    ++s.serial;
    s.phase = Phase::Idle;
    s.readEnabled = s.writeWanted = s.peerClosed = false;
    // The handle stays invalid, so Live returns null and every later call on this slot is a no-op.
    if (handle == sock::kInvalidHandle)
        return true;  // nothing to watch; the first socket call fails on its own
    s.handle = handle;
    // A socket handed over already connected or listening reports what holds
    // right away, as a fresh registration does on the system the contract
    // comes from.
    if (IsListening(handle)) {
        s.phase = Phase::Listening;
        s.readEnabled = true;
    } else if (HasPeer(handle)) {
        s.phase = Phase::Connected;
        s.readEnabled = s.writeWanted = true;
    }
    // For a fresh Idle socket the mask is 0, so nothing is watched until NoteConnect or
    // NoteListen.
    Sync(slot);
    return true;
}

bool SocketEventSource::Impl::Unregister(int slot) {
    if (slot < 0 || slot >= kSlots)
        return false;
    Slot& s = slots_[slot];
    const bool had = s.handle != sock::kInvalidHandle;
    // The handler of the current parity is the one Sync last passed to the watch.
    if (s.inEpoll)
        platform::Unwatch(loop_, Fd(s.handle), &s.handlers[s.serial & 1]);
    s.inEpoll = false;
    s.kernelMask = 0;
    s.handle = sock::kInvalidHandle;
    s.phase = Phase::Idle;
    s.readEnabled = s.writeWanted = s.peerClosed = false;
    return had;
}

void SocketEventSource::Impl::Rearm(int slot) {
    Slot* s = Live(slot);
    if (!s)
        return;
    // Connecting and Done slots keep their state; for the others, level-triggered epoll reports
    // again at once what still holds.
    if (s->phase == Phase::Connected) {
        s->readEnabled = true;
        s->writeWanted = true;
    } else if (s->phase == Phase::Listening) {
        s->readEnabled = true;
    }
    Sync(slot);
}

void SocketEventSource::Impl::NoteConnect(int slot, int sysError) {
    Slot* s = Live(slot);
    if (!s || s->phase != Phase::Idle)
        return;
    // In progress waits for EPOLLOUT. An immediate success enables read and write, so Writable
    // comes on the next turn. Any other error leaves the slot Idle and unwatched.
    if (sysError == EINPROGRESS) {
        s->phase = Phase::Connecting;
    } else if (sysError == 0) {
        s->phase = Phase::Connected;
        s->readEnabled = s->writeWanted = true;
    }
    Sync(slot);
}

void SocketEventSource::Impl::NoteListen(int slot) {
    Slot* s = Live(slot);
    if (!s || s->phase != Phase::Idle)
        return;
    s->phase = Phase::Listening;
    s->readEnabled = true;
    Sync(slot);
}

void SocketEventSource::Impl::NoteReceive(int slot) {
    Slot* s = Live(slot);
    // Nothing to do while read is still enabled, or before the socket is connected or listening.
    if (!s || s->readEnabled || (s->phase != Phase::Connected && s->phase != Phase::Listening))
        return;
    s->readEnabled = true;
    Sync(slot);
}

void SocketEventSource::Impl::NoteSendRefused(int slot) {
    Slot* s = Live(slot);
    if (!s || s->writeWanted || s->phase != Phase::Connected)
        return;
    s->writeWanted = true;
    Sync(slot);
}

// For example, a Connected slot with read enabled, no write wanted and no peer close gives EPOLLIN
// | EPOLLRDHUP. Connecting always wants EPOLLOUT, since completion shows as writable or as an
// error.
uint32_t SocketEventSource::Impl::DesiredMask(const Slot& s) const {
    switch (s.phase) {
        case Phase::Connecting:
            return EPOLLOUT;
        case Phase::Listening:
            return s.readEnabled ? static_cast<uint32_t>(EPOLLIN) : 0u;
        case Phase::Connected: {
            uint32_t mask = 0;
            if (s.readEnabled)
                mask |= EPOLLIN;
            if (s.writeWanted)
                mask |= EPOLLOUT;
            // Once the peer's close is known, it is reported from the reading
            // side after the last byte; watching it again would spin.
            if (!s.peerClosed)
                mask |= EPOLLRDHUP;
            return mask;
        }
        case Phase::Idle:
        case Phase::Done:
            break;
    }
    return 0;
}

// Hang-up and error cannot be masked in epoll, so a socket that wants nothing
// is taken out of the set instead.
void SocketEventSource::Impl::Sync(int slot) {
    Slot& s = slots_[slot];
    if (s.handle == sock::kInvalidHandle)
        return;
    const uint32_t desired = DesiredMask(s);
    Handler* handler = &s.handlers[s.serial & 1];
    if (desired == 0) {
        if (s.inEpoll)
            platform::Unwatch(loop_, Fd(s.handle), handler);
        s.inEpoll = false;
        s.kernelMask = 0;
    } else if (!s.inEpoll) {
        // If Watch fails, inEpoll stays false, so the next Sync tries again.
        s.inEpoll = platform::Watch(loop_, Fd(s.handle), desired, handler);
        s.kernelMask = s.inEpoll ? desired : 0;
    } else if (desired != s.kernelMask) {
        platform::Rewatch(loop_, Fd(s.handle), desired, handler);
        s.kernelMask = desired;
    }
}

// The sink may unregister or re-register the slot inside the callback; the serial taken before the
// call tells whether it did.
bool SocketEventSource::Impl::Report(int slot, uint32_t serial, SocketEvent event, int error) {
    sink_.OnSocketEvent(slot, event, error);
    const Slot& s = slots_[slot];
    return s.serial == serial && s.handle != sock::kInvalidHandle;
}

void SocketEventSource::Impl::OnReady(int slot, uint32_t parity, uint32_t events) {
    sink_.LockEngine();
    Slot& s = slots_[slot];
    // A registration replaced since the loop collected this event is left alone.
    if (s.handle != sock::kInvalidHandle && s.inEpoll && (s.serial & 1) == parity) {
        const uint32_t serial = s.serial;
        bool same = true;
        switch (s.phase) {
            case Phase::Connecting:
                // Success shows as EPOLLOUT, failure as EPOLLERR or EPOLLHUP.
                if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))
                    OnConnectingReady(slot, serial);
                break;
            case Phase::Listening:
                // Reported once; the mask drops EPOLLIN until an accept call's NoteReceive.
                if ((events & EPOLLIN) && s.readEnabled) {
                    s.readEnabled = false;
                    same = Report(slot, serial, SocketEvent::AcceptReady, 0);
                }
                break;
            case Phase::Connected:
                OnConnectedReady(slot, serial, events);
                break;
            case Phase::Idle:
            case Phase::Done:
                break;
        }
        // A replaced registration has already synced itself, so this slot's mask is left alone.
        if (same && s.serial == serial)
            Sync(slot);
    }
    sink_.UnlockEngine();
}

void SocketEventSource::Impl::OnConnectingReady(int slot, uint32_t serial) {
    Slot& s = slots_[slot];
    const int error = PendingError(s.handle);
    if (error == 0) {
        s.phase = Phase::Connected;
        s.readEnabled = true;
        // Writable is reported directly below, once, instead of waiting for EPOLLOUT.
        s.writeWanted = false;
        // The mask is updated before reporting, since the sink may unregister the slot inside the
        // call.
        Sync(slot);
        if (Report(slot, serial, SocketEvent::Connected, 0))
            Report(slot, serial, SocketEvent::Writable, 0);
        return;
    }
    s.phase = Phase::Done;
    Sync(slot);
    // Every failure is told at once: one left to the connect timeout would
    // keep a user waiting for a network that is not there.
    const SocketEvent event = error == ECONNREFUSED    ? SocketEvent::Refused
                              : error == EHOSTUNREACH ? SocketEvent::Unreachable
                                                      : SocketEvent::ConnectFailed;
    // The sink gets the mapped network result code, not the raw errno.
    Report(slot, serial, event, sock::MapError(error));
}

void SocketEventSource::Impl::OnConnectedReady(int slot, uint32_t serial, uint32_t events) {
    Slot& s = slots_[slot];
    // The second test catches EOF readiness after an earlier hang-up. Say the peer sent 10 bytes
    // then closed: with 10 bytes unread, Readable is reported and EPOLLRDHUP leaves the mask.
    // After the receive, EPOLLIN fires again; with 0 bytes unread, ClosedByPeer follows.
    if ((events & kHangUp) || (s.peerClosed && (events & EPOLLIN))) {
        if (BytesUnread(s.handle) > 0) {
            s.peerClosed = true;
            if (s.readEnabled) {
                s.readEnabled = false;
                if (!Report(slot, serial, SocketEvent::Readable, 0))
                    return;
            }
        } else {
            // 0 for an orderly close; a reset leaves a pending error that goes to the sink.
            const int error = PendingError(s.handle);
            s.phase = Phase::Done;
            Sync(slot);
            Report(slot, serial, SocketEvent::ClosedByPeer, error ? sock::MapError(error) : 0);
            return;
        }
    } else if ((events & EPOLLIN) && s.readEnabled) {
        s.readEnabled = false;
        if (!Report(slot, serial, SocketEvent::Readable, 0))
            return;
    }
    // Skipped once a close has moved the phase away from Connected.
    if ((events & EPOLLOUT) && s.writeWanted && s.phase == Phase::Connected) {
        s.writeWanted = false;
        Report(slot, serial, SocketEvent::Writable, 0);
    }
}

void SocketEventSource::Impl::PostDeferred(int slot, uint64_t token) {
    deferred_.push_back(Deferred{slot, token});
    if (!drainScheduled_) {
        drainScheduled_ = true;
        ScheduleDrain();
    }
}

// The task captures this as a raw pointer, and only the weak check keeps it from running after
// destruction.
void SocketEventSource::Impl::ScheduleDrain() {
    std::weak_ptr<int> alive = alive_;
    loop_.Post([this, alive] {
        if (!alive.expired())
            DrainOne();
    });
}

void SocketEventSource::Impl::DrainOne() {
    sink_.LockEngine();
    if (deferred_.empty()) {
        drainScheduled_ = false;
    } else {
        const Deferred next = deferred_.front();
        deferred_.pop_front();
        // One event per turn: the rest waits for the loop's next round, after
        // the readiness events that arrived meanwhile.
        if (deferred_.empty())
            drainScheduled_ = false;
        else
            ScheduleDrain();
        // The next drain is scheduled before this call, so a PostDeferred made from inside the
        // sink sees drainScheduled_ already set and does not post a second task.
        sink_.OnDeferred(next.slot, next.token);
    }
    sink_.UnlockEngine();
}

}  // namespace platform
