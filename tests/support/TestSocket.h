#pragma once

// Blocking loopback sockets for test fixtures that play a server or a peer
// themselves, free of the library's network stack, so that each side checks
// the other. One form per system; the handle is the system's socket, or
// kNoSocket.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tvxtest {

using TestSocket = std::intptr_t;
inline constexpr TestSocket kNoSocket = -1;

// A listener on 127.0.0.1:port (0: any free port); bound receives its port.
// A fixed port is held by this process alone until the listener is closed:
// where test processes share one loopback (Windows), the next one waits for
// it rather than taking it over.
[[nodiscard]] TestSocket ListenOnLoopback(uint16_t port, uint16_t& bound, int backlog = 8);
// The next connection on the listener; kNoSocket when none came in time.
[[nodiscard]] TestSocket AcceptWithin(TestSocket listener, std::chrono::milliseconds timeout);
// A connection to 127.0.0.1:port; kNoSocket when refused.
[[nodiscard]] TestSocket ConnectToLoopback(uint16_t port);
// Sends every byte; false when the connection failed first. A non-blocking
// socket (one the platform layer made) waits, at most 10 s each time, until
// it can take more.
[[nodiscard]] bool SendAll(TestSocket socket, const char* data, size_t size);
// Bytes received (at most size), 0 when the peer closed, -1 on an error or
// when nothing came in time.
[[nodiscard]] long ReceiveWithin(TestSocket socket, char* buffer, size_t size,
                                 std::chrono::milliseconds timeout);
void CloseSocket(TestSocket socket);

// For fixtures that serve many connections from one thread.

// True once the socket can be read without blocking (data, the peer's close
// or an error), false when the time ran out first.
[[nodiscard]] bool WaitReadable(TestSocket socket, std::chrono::milliseconds timeout);
// One socket a SocketWait waits on; readable also means closed or failed, so
// that the next read tells which.
struct SocketInterest {
    TestSocket socket = kNoSocket;
    bool read = false;
    bool write = false;
    bool readable = false;
    bool writable = false;
};
// Waits until one of the sockets is ready or timeout has passed (negative:
// without end) and sets readable/writable; false on an error of the wait.
[[nodiscard]] bool SocketWait(std::vector<SocketInterest>& sockets,
                              std::chrono::milliseconds timeout);
// Sends and receives never block on a socket made non-blocking: the
// connection's sockets of an AcceptNow are, and SetNonBlocking makes others so.
void SetNonBlocking(TestSocket socket);
// A connection waiting on a non-blocking listener, kNoSocket when none does;
// the connection is non-blocking too.
[[nodiscard]] TestSocket AcceptNow(TestSocket listener);
inline constexpr long kWouldBlock = -2;
// Bytes sent, kWouldBlock when the send buffer is full, -1 on an error.
[[nodiscard]] long SendNow(TestSocket socket, const char* data, size_t size);
// Bytes received, 0 when the peer closed, kWouldBlock when nothing is there,
// -1 on an error (a reset). Never blocks, on blocking sockets either.
[[nodiscard]] long ReceiveNow(TestSocket socket, char* buffer, size_t size);
// Small writes go out at once rather than waiting to be joined.
void SetNoDelay(TestSocket socket);
// Ends our sending side (FIN) and keeps receiving.
void ShutdownSend(TestSocket socket);
// The next close resets the connection (RST) rather than closing it orderly.
void ResetOnClose(TestSocket socket);
// Closes orderly (FIN), whatever linger setting the socket had.
void CloseGracefully(TestSocket socket);
// Two connected loopback sockets, each end blocking; false when none could be
// made. A byte sent on one wakes a SocketWait on the other.
[[nodiscard]] bool ConnectedPair(TestSocket& one, TestSocket& other);

}  // namespace tvxtest
