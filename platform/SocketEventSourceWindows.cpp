#include <winsock2.h>
#include <windows.h>

#include <array>
#include <deque>

#include "platform/SocketEventSource.h"
#include "platform/windows/LoopWindow.h"

namespace platform {
namespace {

// The deferred event's message to the loop's window.
constexpr UINT kDeferredMessage = 0x409;
constexpr long kAllEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE | FD_ACCEPT;

SOCKET Native(sock::Handle handle) {
    return static_cast<SOCKET>(handle);
}

u_long BytesUnread(sock::Handle handle) {
    u_long count = 0;
    if (ioctlsocket(Native(handle), FIONREAD, &count) != 0)
        return 0;
    return count;
}

}  // namespace

// The system's own asynchronous notifications (WSAAsyncSelect to the loop's
// window) already keep the contract; the source routes them to slots and
// keeps the one promise they do not make for certain: the close comes after
// the last byte the peer sent.
struct SocketEventSource::Impl {
    struct Slot {
        sock::Handle handle = sock::kInvalidHandle;
        uint32_t serial = 0;  // registrations so far; its low bit picks the message
        bool peerClosed = false;
        bool closeReported = false;
        int closeError = 0;
    };

    struct Deferred {
        int slot;
        uint64_t token;
    };

    Impl(EventLoop& loop, ISocketEventSink& sink);
    ~Impl();

    bool Register(int slot, sock::Handle handle);
    bool Unregister(int slot);
    bool Select(const Slot& s) const;
    void OnSocketMessage(uint32_t parity, WPARAM socket, LPARAM lParam);
    void OnCloseCheck(int slot, uint32_t serial);
    // Reports and answers whether the same registration is still in place.
    bool Report(int slot, uint32_t serial, SocketEvent event, int error);
    void ReportClose(int slot, uint32_t serial);
    void NoteReceive(int slot);
    void PostDeferred(int slot, uint64_t token);
    void DrainOne();
    Slot* Live(int slot);

    EventLoop& loop_;
    ISocketEventSink& sink_;
    HWND window_ = nullptr;
    // Two socket messages, so that notifications queued for a registration
    // that was replaced (the same socket value again) are told apart.
    UINT socketMessage_[2] = {};
    // The parities are per slot, but the system reuses a socket value at
    // once, and a new socket often lands in another slot: the socket values
    // of the registrations that ended last, with the message theirs came on,
    // so that a new registration of the same value takes the other one.
    struct Ended {
        sock::Handle handle = sock::kInvalidHandle;
        uint32_t parity = 0;
    };
    std::array<Ended, 16> ended_{};
    size_t endedNext_ = 0;
    UINT closeCheckMessage_ = 0;
    UINT deferredMessage_ = 0;
    Slot slots_[kSlots];
    std::deque<Deferred> deferred_;
    bool drainScheduled_ = false;
};

SocketEventSource::Impl::Impl(EventLoop& loop, ISocketEventSink& sink) : loop_(loop), sink_(sink) {
    window_ = LoopWindow(loop);
    if (!window_)
        return;
    for (uint32_t p = 0; p < 2; ++p) {
        socketMessage_[p] = AllocateMessage(loop);
        AddMessageHandler(loop, socketMessage_[p],
                          [this, p](WPARAM w, LPARAM l) { OnSocketMessage(p, w, l); });
    }
    closeCheckMessage_ = AllocateMessage(loop);
    AddMessageHandler(loop, closeCheckMessage_, [this](WPARAM w, LPARAM l) {
        OnCloseCheck(static_cast<int>(w), static_cast<uint32_t>(l));
    });
    // The system's deferred event id, unless another source of this loop has it.
    deferredMessage_ = kDeferredMessage;
    auto drain = [this](WPARAM, LPARAM) { DrainOne(); };
    if (!AddMessageHandler(loop, deferredMessage_, drain)) {
        deferredMessage_ = AllocateMessage(loop);
        AddMessageHandler(loop, deferredMessage_, drain);
    }
}

SocketEventSource::Impl::~Impl() {
    for (int i = 0; i < kSlots; ++i)
        Unregister(i);
    if (!window_)
        return;
    for (UINT message : socketMessage_)
        RemoveMessageHandler(loop_, message);
    RemoveMessageHandler(loop_, closeCheckMessage_);
    RemoveMessageHandler(loop_, deferredMessage_);
}

SocketEventSource::SocketEventSource(EventLoop& loop, ISocketEventSink& sink)
    : impl_(std::make_unique<Impl>(loop, sink)) {}

SocketEventSource::~SocketEventSource() = default;

bool SocketEventSource::IsValid() const {
    return impl_->window_ != nullptr;
}
bool SocketEventSource::Register(int slot, sock::Handle handle) {
    return impl_->Register(slot, handle);
}
bool SocketEventSource::Unregister(int slot) {
    return impl_->Unregister(slot);
}
// Selecting again makes the system post read and write anew where they hold.
void SocketEventSource::Rearm(int slot) {
    if (const Impl::Slot* s = impl_->Live(slot))
        impl_->Select(*s);
}
// Connect, listen and refused sends need no word: the system notifies of
// them by itself.
void SocketEventSource::NoteConnect(int, int) {}
void SocketEventSource::NoteListen(int) {}
void SocketEventSource::NoteSendRefused(int) {}
void SocketEventSource::NoteReceive(int slot) {
    impl_->NoteReceive(slot);
}
void SocketEventSource::PostDeferred(int slot, uint64_t token) {
    impl_->PostDeferred(slot, token);
}
size_t SocketEventSource::DeferredPending() const {
    return impl_->deferred_.size();
}

SocketEventSource::Impl::Slot* SocketEventSource::Impl::Live(int slot) {
    if (slot < 0 || slot >= kSlots || slots_[slot].handle == sock::kInvalidHandle)
        return nullptr;
    return &slots_[slot];
}

bool SocketEventSource::Impl::Select(const Slot& s) const {
    return WSAAsyncSelect(Native(s.handle), window_, socketMessage_[s.serial & 1], kAllEvents) == 0;
}

bool SocketEventSource::Impl::Register(int slot, sock::Handle handle) {
    if (slot < 0 || slot >= kSlots)
        return false;
    Slot& s = slots_[slot];
    if (s.handle != sock::kInvalidHandle)
        return false;
    ++s.serial;
    s.peerClosed = s.closeReported = false;
    s.closeError = 0;
    if (handle == sock::kInvalidHandle || !window_)
        return true;  // nothing to watch; the first socket call fails on its own
    for (Ended& ended : ended_) {
        if (ended.handle != handle)
            continue;
        if ((s.serial & 1) == ended.parity)
            ++s.serial;
        ended.handle = sock::kInvalidHandle;
    }
    s.handle = handle;
    // A socket handed over already connected or listening gets read, write
    // and accept posted at once where they hold.
    if (!Select(s))
        s.handle = sock::kInvalidHandle;
    return true;
}

bool SocketEventSource::Impl::Unregister(int slot) {
    if (slot < 0 || slot >= kSlots)
        return false;
    Slot& s = slots_[slot];
    const bool had = s.handle != sock::kInvalidHandle;
    if (had) {
        WSAAsyncSelect(Native(s.handle), window_, 0, 0);
        ended_[endedNext_++ % ended_.size()] = Ended{s.handle, s.serial & 1};
    }
    s.handle = sock::kInvalidHandle;
    s.peerClosed = s.closeReported = false;
    return had;
}

bool SocketEventSource::Impl::Report(int slot, uint32_t serial, SocketEvent event, int error) {
    sink_.OnSocketEvent(slot, event, error);
    const Slot& s = slots_[slot];
    return s.serial == serial && s.handle != sock::kInvalidHandle;
}

void SocketEventSource::Impl::ReportClose(int slot, uint32_t serial) {
    Slot& s = slots_[slot];
    s.closeReported = true;
    Report(slot, serial, SocketEvent::ClosedByPeer, s.closeError ? sock::MapError(s.closeError) : 0);
}

void SocketEventSource::Impl::OnSocketMessage(uint32_t parity, WPARAM socket, LPARAM lParam) {
    sink_.LockEngine();
    int slot = 0;
    while (slot < kSlots && !(slots_[slot].handle == static_cast<sock::Handle>(socket) &&
                              (slots_[slot].serial & 1) == parity))
        ++slot;
    if (slot < kSlots && !slots_[slot].closeReported) {
        Slot& s = slots_[slot];
        const uint32_t serial = s.serial;
        const int error = WSAGETSELECTERROR(lParam);
        switch (WSAGETSELECTEVENT(lParam)) {
            case FD_CONNECT:
                if (error == 0)
                    Report(slot, serial, SocketEvent::Connected, 0);
                else
                    Report(slot, serial,
                           error == WSAECONNREFUSED    ? SocketEvent::Refused
                           : error == WSAEHOSTUNREACH ? SocketEvent::Unreachable
                                                      : SocketEvent::ConnectFailed,
                           sock::MapError(error));
                break;
            case FD_READ:
                Report(slot, serial, SocketEvent::Readable, 0);
                break;
            case FD_WRITE:
                Report(slot, serial, SocketEvent::Writable, 0);
                break;
            case FD_ACCEPT:
                Report(slot, serial, SocketEvent::AcceptReady, 0);
                break;
            case FD_CLOSE:
                s.peerClosed = true;
                s.closeError = error;
                // Data still unread is read first; the receive that takes the
                // last of it brings the close (NoteReceive).
                if (BytesUnread(s.handle) > 0)
                    Report(slot, serial, SocketEvent::Readable, 0);
                else
                    ReportClose(slot, serial);
                break;
            default:
                break;
        }
    }
    sink_.UnlockEngine();
}

void SocketEventSource::Impl::NoteReceive(int slot) {
    const Slot* s = Live(slot);
    if (s && s->peerClosed && !s->closeReported)
        PostMessageW(window_, closeCheckMessage_, static_cast<WPARAM>(slot),
                     static_cast<LPARAM>(s->serial));
}

void SocketEventSource::Impl::OnCloseCheck(int slot, uint32_t serial) {
    sink_.LockEngine();
    const Slot* s = Live(slot);
    if (s && s->serial == serial && s->peerClosed && !s->closeReported &&
        BytesUnread(s->handle) == 0)
        ReportClose(slot, serial);
    sink_.UnlockEngine();
}

void SocketEventSource::Impl::PostDeferred(int slot, uint64_t token) {
    deferred_.push_back(Deferred{slot, token});
    if (!drainScheduled_)
        drainScheduled_ = PostMessageW(window_, deferredMessage_, 0, 0) != 0;
}

void SocketEventSource::Impl::DrainOne() {
    sink_.LockEngine();
    if (deferred_.empty()) {
        drainScheduled_ = false;
    } else {
        const Deferred next = deferred_.front();
        deferred_.pop_front();
        // One event per turn: the rest waits behind the notifications that
        // arrived meanwhile.
        drainScheduled_ =
            !deferred_.empty() && PostMessageW(window_, deferredMessage_, 0, 0) != 0;
        sink_.OnDeferred(next.slot, next.token);
    }
    sink_.UnlockEngine();
}

}  // namespace platform
