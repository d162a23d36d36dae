#pragma once

// Blocking loopback sockets for test fixtures that play a server or a peer
// themselves, free of the library's network stack, so that each side checks
// the other. One form per system; the handle is the system's socket, or
// kNoSocket.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tvxtest {

using TestSocket = std::intptr_t;
inline constexpr TestSocket kNoSocket = -1;

// A listener on 127.0.0.1:port (0: any free port); bound receives its port.
// A fixed port is held by this process alone until the listener is closed:
// where test processes share one loopback (Windows), the next one waits for
// it rather than taking it over.
[[nodiscard]] TestSocket ListenOnLoopback(uint16_t port, uint16_t& bound);
// The next connection on the listener; kNoSocket when none came in time.
[[nodiscard]] TestSocket AcceptWithin(TestSocket listener, std::chrono::milliseconds timeout);
// A connection to 127.0.0.1:port; kNoSocket when refused.
[[nodiscard]] TestSocket ConnectToLoopback(uint16_t port);
// Sends every byte; false when the connection failed first.
[[nodiscard]] bool SendAll(TestSocket socket, const char* data, size_t size);
// Bytes received (at most size), 0 when the peer closed, -1 on an error or
// when nothing came in time.
[[nodiscard]] long ReceiveWithin(TestSocket socket, char* buffer, size_t size,
                                 std::chrono::milliseconds timeout);
void CloseSocket(TestSocket socket);

}  // namespace tvxtest
