#include "TestSocket.h"

namespace tvxtest {

bool ConnectedPair(TestSocket& one, TestSocket& other) {
    // Through a listener of its own on a free port, which is closed again:
    // the same on every system, where Windows has no socketpair.
    uint16_t port = 0;
    const TestSocket listener = ListenOnLoopback(0, port, 1);
    if (listener == kNoSocket)
        return false;
    one = ConnectToLoopback(port);
    other = one == kNoSocket ? kNoSocket : AcceptWithin(listener, std::chrono::seconds(10));
    CloseSocket(listener);
    if (other != kNoSocket)
        return true;
    CloseSocket(one);
    one = kNoSocket;
    return false;
}

}  // namespace tvxtest
