#pragma once

#include <cstdint>

// The life of a connection: changed only through cpCQoSContext::EnterLife.
enum class cpEContextLife : uint8_t {
    kNew,
    kInitialising,  // only inside Initialize
    kSocketReady,
    kResolving,  // the host name is being looked up; the connect follows
    kConnecting,
    kConnected,
    kConnectFailed,
    kClosing,
    kClosed,
};

// What a connected context is doing at the moment: short states of the send
// loop and the read handler, meaningful only while the life is connected.
enum class cpEContextPump : uint8_t {
    kFresh,  // connected, nothing sent or received yet
    kSending,
    kReceiving,
    kIdle,
};

// Whether a context may go from one life state to the next. A context is never
// reopened: closing leads only to closed, and closed to nothing.
[[nodiscard]] bool cpContextLifeMayChange(cpEContextLife from, cpEContextLife to);

// The state number GetState answers (the qvContextState values).
[[nodiscard]] int32_t cpContextStateValue(cpEContextLife life, cpEContextPump pump);
