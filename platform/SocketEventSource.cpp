/*
 * Turns epoll readiness on sockets held in a fixed table of slots into events for a sink. Each
 * slot moves through phases (idle, connecting, listening, connected, done), and a read or write
 * event, once reported, is not reported again until NoteReceive, NoteSendRefused or Rearm enables
 * it again. Every state change ends in Sync, which keeps the kernel's interest equal to what the
 * phase and flags want. OnReady runs under the sink's engine lock and checks after each Report
 * whether the sink closed or replaced the slot. Deferred tokens go back to the sink one per loop
 * turn.
 */
#include "platform/SocketEventSource.h"

#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

namespace platform {
namespace {

// SO_ERROR gives the socket's pending error; if the query itself fails, its errno is returned in
// its place.
int PendingError(sock::Handle handle) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

// A failed FIONREAD counts as nothing unread, which OnConnectedReady takes as a finished stream.
int BytesUnread(sock::Handle handle) {
    int count = 0;
    if (ioctl(handle, FIONREAD, &count) != 0)
        return 0;
    return count;
}

bool IsListening(sock::Handle handle) {
    int on = 0;
    socklen_t length = sizeof on;
    return getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &on, &length) == 0 && on != 0;
}

// getpeername succeeds only on a connected socket, so a handed-over socket with a peer starts as
// Connected.
bool HasPeer(sock::Handle handle) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// Events that mean the peer is gone or the socket failed; epoll reports EPOLLHUP and EPOLLERR even
// when they were not asked for.
constexpr uint32_t kHangUp = EPOLLRDHUP | EPOLLHUP | EPOLLERR;

}  // namespace

SocketEventSource::SocketEventSource(EventLoop& loop, ISocketEventSink& sink)
    : loop_(loop), sink_(sink) {
    // Two handlers per slot, one per serial parity, each knowing its slot and parity, so OnReady
    // can tell which registration an event was collected for.
    for (int i = 0; i < kSlots; ++i) {
        for (uint32_t p = 0; p < 2; ++p) {
            Handler& handler = slots_[i].handlers[p];
            handler.source = this;
            handler.slot = i;
            handler.parity = p;
        }
    }
}

SocketEventSource::~SocketEventSource() {
    // Reset first, so a drain already posted to the loop finds its weak pointer expired and leaves
    // this object alone.
    alive_.reset();
    for (int i = 0; i < kSlots; ++i)
        Unregister(i);
}

SocketEventSource::Slot* SocketEventSource::Live(int slot) {
    if (slot < 0 || slot >= kSlots || slots_[slot].handle == sock::kInvalidHandle)
        return nullptr;
    return &slots_[slot];
}

bool SocketEventSource::Register(int slot, sock::Handle handle) {
    if (slot < 0 || slot >= kSlots)
        return false;
    Slot& s = slots_[slot];
    // A slot must be unregistered before it is registered again; registering over a live one
    // fails.
    if (s.handle != sock::kInvalidHandle || s.inEpoll)
        return false;
    // The new serial flips the parity, so events still queued for the previous handle reach the
    // other handler and OnReady drops them.
    ++s.serial;
    s.phase = Phase::Idle;
    s.readEnabled = s.writeWanted = s.peerClosed = false;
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
    // An idle phase wants nothing, so a fresh unconnected socket stays out of epoll until
    // NoteConnect or NoteListen.
    Sync(slot);
    return true;
}

bool SocketEventSource::Unregister(int slot) {
    if (slot < 0 || slot >= kSlots)
        return false;
    Slot& s = slots_[slot];
    const bool had = s.handle != sock::kInvalidHandle;
    // Removed with the handler of the current parity, the one Sync registered it with.
    if (s.inEpoll)
        loop_.Unwatch(s.handle, &s.handlers[s.serial & 1]);
    s.inEpoll = false;
    s.kernelMask = 0;
    // The serial is kept, so the next Register still moves it on.
    s.handle = sock::kInvalidHandle;
    s.phase = Phase::Idle;
    s.readEnabled = s.writeWanted = s.peerClosed = false;
    return had;
}

void SocketEventSource::Rearm(int slot) {
    Slot* s = Live(slot);
    if (!s)
        return;
    // Restores every interest the phase allows, even events already reported and not yet asked for
    // again.
    if (s->phase == Phase::Connected) {
        s->readEnabled = true;
        s->writeWanted = true;
    } else if (s->phase == Phase::Listening) {
        s->readEnabled = true;
    }
    Sync(slot);
}

void SocketEventSource::NoteConnect(int slot, int sysError) {
    Slot* s = Live(slot);
    if (!s || s->phase != Phase::Idle)
        return;
    // EINPROGRESS means a non-blocking connect is under way and the slot waits for EPOLLOUT; any
    // other error leaves it idle, wanting nothing.
    if (sysError == EINPROGRESS) {
        s->phase = Phase::Connecting;
    } else if (sysError == 0) {
        s->phase = Phase::Connected;
        s->readEnabled = s->writeWanted = true;
    }
    Sync(slot);
}

void SocketEventSource::NoteListen(int slot) {
    Slot* s = Live(slot);
    if (!s || s->phase != Phase::Idle)
        return;
    s->phase = Phase::Listening;
    s->readEnabled = true;
    Sync(slot);
}

void SocketEventSource::NoteReceive(int slot) {
    Slot* s = Live(slot);
    // Only a slot whose read event was used up is armed again; a second call before the next
    // report changes nothing.
    if (!s || s->readEnabled || (s->phase != Phase::Connected && s->phase != Phase::Listening))
        return;
    s->readEnabled = true;
    Sync(slot);
}

void SocketEventSource::NoteSendRefused(int slot) {
    Slot* s = Live(slot);
    // Only a connected slot whose Writable was already reported takes this.
    if (!s || s->writeWanted || s->phase != Phase::Connected)
        return;
    s->writeWanted = true;
    Sync(slot);
}

uint32_t SocketEventSource::DesiredMask(const Slot& s) const {
    switch (s.phase) {
        case Phase::Connecting:
            return EPOLLOUT;
        case Phase::Listening:
            return s.readEnabled ? static_cast<uint32_t>(EPOLLIN) : 0u;
        case Phase::Connected: {
            // Example: connected, read used up, write wanted, peer still open gives EPOLLOUT |
            // EPOLLRDHUP.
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
void SocketEventSource::Sync(int slot) {
    Slot& s = slots_[slot];
    if (s.handle == sock::kInvalidHandle)
        return;
    const uint32_t desired = DesiredMask(s);
    // The handler of the current parity, so this registration's events carry the parity OnReady
    // accepts.
    Handler* handler = &s.handlers[s.serial & 1];
    if (desired == 0) {
        if (s.inEpoll)
            loop_.Unwatch(s.handle, handler);
        s.inEpoll = false;
        s.kernelMask = 0;
    } else if (!s.inEpoll) {
        // A failed Watch leaves the slot out of epoll with a zero mask, and the next Sync that
        // wants something tries again.
        s.inEpoll = loop_.Watch(s.handle, desired, handler);
        s.kernelMask = s.inEpoll ? desired : 0;
    } else if (desired != s.kernelMask) {
        // Only a changed mask costs a system call.
        loop_.Rewatch(s.handle, desired, handler);
        s.kernelMask = desired;
    }
}

bool SocketEventSource::Report(int slot, uint32_t serial, SocketEvent event, int error) {
    // The sink may close or register the slot again inside its handler; the result says whether
    // the same registration is still live, so callers stop touching it otherwise.
    sink_.OnSocketEvent(slot, event, error);
    const Slot& s = slots_[slot];
    return s.serial == serial && s.handle != sock::kInvalidHandle;
}

void SocketEventSource::OnReady(int slot, uint32_t parity, uint32_t events) {
    // The engine lock is held across the whole dispatch, including the sink's handlers.
    sink_.LockEngine();
    Slot& s = slots_[slot];
    // A registration replaced since the loop collected this event is left alone.
    if (s.handle != sock::kInvalidHandle && s.inEpoll && (s.serial & 1) == parity) {
        const uint32_t serial = s.serial;
        bool same = true;
        switch (s.phase) {
            case Phase::Connecting:
                // A failed connect can show as EPOLLERR or EPOLLHUP alongside or instead of
                // EPOLLOUT.
                if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))
                    OnConnectingReady(slot, serial);
                break;
            case Phase::Listening:
                if ((events & EPOLLIN) && s.readEnabled) {
                    // Cleared before reporting, so accept readiness is told once until NoteReceive
                    // or Rearm.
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
        // Skipped when the sink replaced or dropped the registration; a new Register did its own
        // Sync.
        if (same && s.serial == serial)
            Sync(slot);
    }
    sink_.UnlockEngine();
}

void SocketEventSource::OnConnectingReady(int slot, uint32_t serial) {
    Slot& s = slots_[slot];
    const int error = PendingError(s.handle);
    if (error == 0) {
        s.phase = Phase::Connected;
        s.readEnabled = true;
        // No write interest is needed, because Writable is reported right below, after Connected.
        s.writeWanted = false;
        // Synced before reporting, so the kernel's interest already fits the new phase if the sink
        // closes the slot.
        Sync(slot);
        if (Report(slot, serial, SocketEvent::Connected, 0))
            Report(slot, serial, SocketEvent::Writable, 0);
        return;
    }
    // Done wants nothing, so Sync takes the socket out of epoll before the failure is told.
    s.phase = Phase::Done;
    Sync(slot);
    // Every failure is told at once: one left to the connect timeout would
    // keep a user waiting for a network that is not there.
    const SocketEvent event = error == ECONNREFUSED    ? SocketEvent::Refused
                              : error == EHOSTUNREACH ? SocketEvent::Unreachable
                                                      : SocketEvent::ConnectFailed;
    Report(slot, serial, event, sock::MapError(error));
}

void SocketEventSource::OnConnectedReady(int slot, uint32_t serial, uint32_t events) {
    Slot& s = slots_[slot];
    if ((events & kHangUp) || (s.peerClosed && (events & EPOLLIN))) {
        // Bytes still unread hold back the close: with 10 bytes left, Readable is told and
        // peerClosed drops EPOLLRDHUP; once they are read, the next EPOLLIN finds 0 unread and
        // ClosedByPeer follows.
        if (BytesUnread(s.handle) > 0) {
            s.peerClosed = true;
            if (s.readEnabled) {
                s.readEnabled = false;
                if (!Report(slot, serial, SocketEvent::Readable, 0))
                    return;
            }
        } else {
            const int error = PendingError(s.handle);
            s.phase = Phase::Done;
            Sync(slot);
            // A pending socket error, if any, goes with the close mapped; zero means an orderly
            // close.
            Report(slot, serial, SocketEvent::ClosedByPeer, error ? sock::MapError(error) : 0);
            return;
        }
    } else if ((events & EPOLLIN) && s.readEnabled) {
        s.readEnabled = false;
        if (!Report(slot, serial, SocketEvent::Readable, 0))
            return;
    }
    // Write readiness is told once per request, like reads, and only while still connected.
    if ((events & EPOLLOUT) && s.writeWanted && s.phase == Phase::Connected) {
        s.writeWanted = false;
        Report(slot, serial, SocketEvent::Writable, 0);
    }
}

void SocketEventSource::PostDeferred(int slot, uint64_t token) {
    // Tokens queue in order, and at most one drain is posted at a time.
    deferred_.push_back(Deferred{slot, token});
    if (!drainScheduled_) {
        drainScheduled_ = true;
        ScheduleDrain();
    }
}

void SocketEventSource::ScheduleDrain() {
    // The weak pointer lets a posted drain see that the object is gone.
    std::weak_ptr<int> alive = alive_;
    loop_.Post([this, alive] {
        if (!alive.expired())
            DrainOne();
    });
}

void SocketEventSource::DrainOne() {
    sink_.LockEngine();
    if (deferred_.empty()) {
        // An empty queue just ends the chain of drains.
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
        // The next drain is posted before OnDeferred runs, so a token the handler queues goes
        // behind the waiting ones rather than starting a second chain.
        sink_.OnDeferred(next.slot, next.token);
    }
    sink_.UnlockEngine();
}

}  // namespace platform
