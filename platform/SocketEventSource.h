#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/EventLoop.h"
#include "platform/SocketOps.h"

namespace platform {

// Readiness events as the registry routes them to connection contexts.
enum class SocketEvent : int {
    Readable = 2,
    Writable = 3,
    Connected = 4,
    ConnectFailed = 5,  // any connect error but refused and host unreachable
    AcceptReady = 6,
    ClosedByPeer = 7,
    Refused = 8,
    Unreachable = 9,
};

// The receiver of a source's events. Every delivery is made between
// LockEngine and UnlockEngine, so the receiver's objects are never touched
// concurrently with the host's threads.
class ISocketEventSink {
  public:
    virtual void LockEngine() = 0;
    virtual void UnlockEngine() = 0;
    // error: the failure's network result code (net::Result) for a failed
    // connect and a close with an error, else 0.
    virtual void OnSocketEvent(int slot, SocketEvent event, int error) = 0;
    virtual void OnDeferred(int slot, uint64_t token) = 0;

  protected:
    ~ISocketEventSink() = default;
};

// Turns socket readiness in one thread's event loop into slot events with
// the guarantees of the system's asynchronous socket notifications (the
// contract the network core was written against), whatever the system's own
// readiness mechanism reports:
// - readable is reported when data arrives, and again after each receive call
//   that leaves data unread (a receiver that stops reading is not woken again
//   until it receives or re-arms);
// - writable is reported once when a connect completes, and again only after a
//   send was refused and space has become free;
// - connect completion is reported once, at once, with its error: refused and
//   host unreachable as events of their own, every other error (network
//   unreachable, timed out, refused by a firewall...) as ConnectFailed;
// - accept-ready is reported when a connection waits, and again after each
//   accept call;
// - close is reported once, and only after the data the peer sent before
//   closing has been read;
// - Rearm makes readable and writable reported again where they hold.
// The receive and send calls tell the source through NoteReceive and
// NoteSendRefused, as the system's own sockets would.
//
// Deferred events are a queue drained by the loop, one event per turn.
//
// Calls other than the constructor and destructor must be made with the
// sink's engine lock held; they may come from any thread.
class SocketEventSource {
  public:
    static constexpr int kSlots = 64;

    SocketEventSource(EventLoop& loop, ISocketEventSink& sink);
    ~SocketEventSource();
    SocketEventSource(const SocketEventSource&) = delete;
    SocketEventSource& operator=(const SocketEventSource&) = delete;

    bool IsValid() const;

    // False for a slot out of range or already in use.
    bool Register(int slot, sock::Handle handle);
    // False when the slot holds no registration.
    bool Unregister(int slot);
    void Rearm(int slot);

    // After a connect call on the slot's socket, with the call's system error
    // (sock::Connect's sysError).
    void NoteConnect(int slot, int sysError);
    void NoteListen(int slot);
    // After a receive or accept call.
    void NoteReceive(int slot);
    // After a send that was refused for lack of buffer space.
    void NoteSendRefused(int slot);

    void PostDeferred(int slot, uint64_t token);
    size_t DeferredPending() const;

    // Each system's watching of the sockets, defined in its own file.
    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
