/*
 * Implements the test socket helpers over Winsock, where a TestSocket holds the SOCKET value.
 * Winsock is started once, lazily, by the functions that create sockets. A fixed-port listener is
 * tied to a named mutex taken before binding; gLeases maps the listener to that mutex, and
 * CloseSocket releases it after closing the socket, so a test in another process waiting for the
 * port gets it only then. Waits use WSAPoll; the Now helpers rely on sockets being non-blocking,
 * except ReceiveNow, which checks readability first.
 */
#include "TestSocket.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace tvxtest {
namespace {

void StartWinsock() {
    // A function-local static runs the startup once, even with several threads calling; its result
    // is not checked.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    static_cast<void>(started);
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

SOCKET Native(TestSocket socket) {
    return static_cast<SOCKET>(socket);
}

bool Readable(TestSocket socket, std::chrono::milliseconds timeout) {
    // Passes a negative timeout straight to WSAPoll, which then waits without end.
    WSAPOLLFD entry{Native(socket), POLLRDNORM, 0};
    return WSAPoll(&entry, 1, static_cast<INT>(timeout.count())) > 0;
}

// Test processes here share one loopback, and a fixed port (the engine's)
// must be one test's at a time: a named mutex per port, held as long as the
// listener lives. A process that dies leaves it abandoned, which the next
// one takes as free.
constexpr DWORD kPortWaitMs = 100000;

// Guards gLeases, since listeners may be opened and closed from different threads.
std::mutex gLeasesLock;
// One entry per open fixed-port listener; listeners on port 0 have none.
std::map<TestSocket, HANDLE> gLeases;

HANDLE LeasePort(uint16_t port) {
    const std::wstring name = L"Local\\tvx-test-port-" + std::to_wstring(port);
    HANDLE lease = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!lease)
        return nullptr;
    // Waits up to kPortWaitMs (100 s) for the holder to close its listener; WAIT_ABANDONED still
    // grants ownership and counts as success.
    const DWORD waited = WaitForSingleObject(lease, kPortWaitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(lease);
        return nullptr;
    }
    return lease;
}

void EndLease(HANDLE lease) {
    // The release comes before closing the handle, so the waiting process can take the mutex.
    ReleaseMutex(lease);
    CloseHandle(lease);
}

}  // namespace

TestSocket ListenOnLoopback(uint16_t port, uint16_t& bound, int backlog) {
    StartWinsock();
    HANDLE lease = nullptr;
    // Port 0 takes no lease; a fixed port whose lease cannot be had fails before any socket is
    // made.
    if (port != 0 && !(lease = LeasePort(port)))
        return kNoSocket;
    SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd != INVALID_SOCKET) {
        // Unlike SO_REUSEADDR here, which would let another socket take the
        // port over, this keeps it the listener's alone.
        const BOOL on = TRUE;
        ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                     sizeof on);
        sockaddr_in address = Loopback(port);
        int size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd, backlog) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            bound = ntohs(address.sin_port);
            const auto listener = static_cast<TestSocket>(fd);
            // The lease is recorded only after every step succeeded, so CloseSocket on this
            // listener ends it.
            if (lease) {
                std::lock_guard guard(gLeasesLock);
                gLeases[listener] = lease;
            }
            return listener;
        }
        ::closesocket(fd);
    }
    // Any failure after leasing gives the port back at once.
    if (lease)
        EndLease(lease);
    return kNoSocket;
}

TestSocket AcceptWithin(TestSocket listener, std::chrono::milliseconds timeout) {
    if (listener == kNoSocket || !Readable(listener, timeout))
        return kNoSocket;
    const SOCKET fd = ::accept(Native(listener), nullptr, nullptr);
    return fd == INVALID_SOCKET ? kNoSocket : static_cast<TestSocket>(fd);
}

TestSocket ConnectToLoopback(uint16_t port) {
    StartWinsock();
    const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd == INVALID_SOCKET)
        return kNoSocket;
    const sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(fd);
        return kNoSocket;
    }
    return static_cast<TestSocket>(fd);
}

bool SendAll(TestSocket socket, const char* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        // send takes an int length, so large buffers go in pieces of at most 1 GiB: 3 GiB takes at
        // least three calls.
        const size_t chunk = std::min<size_t>(size - sent, 1u << 30);
        const int n = ::send(Native(socket), data + sent, static_cast<int>(chunk), 0);
        // WSAEWOULDBLOCK comes only from a non-blocking socket; the 10 s wait for room applies to
        // each stall.
        if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
            WSAPOLLFD entry{Native(socket), POLLWRNORM, 0};
            if (WSAPoll(&entry, 1, 10000) <= 0)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

long ReceiveWithin(TestSocket socket, char* buffer, size_t size,
                   std::chrono::milliseconds timeout) {
    if (socket == kNoSocket || !Readable(socket, timeout))
        return -1;
    // Clamped to 1 GiB for recv's int length; the caller gets at most that many bytes per call.
    const int chunk = static_cast<int>(std::min<size_t>(size, 1u << 30));
    const int n = ::recv(Native(socket), buffer, chunk, 0);
    return n < 0 ? -1 : static_cast<long>(n);
}

void CloseSocket(TestSocket socket) {
    if (socket == kNoSocket)
        return;
    ::closesocket(Native(socket));
    // The socket is closed before the lease is released, so the port is free by the time another
    // process gets the mutex.
    HANDLE lease = nullptr;
    {
        std::lock_guard guard(gLeasesLock);
        const auto found = gLeases.find(socket);
        if (found == gLeases.end())
            return;
        lease = found->second;
        gLeases.erase(found);
    }
    EndLease(lease);
}

bool WaitReadable(TestSocket socket, std::chrono::milliseconds timeout) {
    return socket != kNoSocket && Readable(socket, timeout);
}

bool SocketWait(std::vector<SocketInterest>& sockets, std::chrono::milliseconds timeout) {
    // WSAPoll takes no entry without an event of interest: those sockets are
    // left out, and stay not ready.
    std::vector<WSAPOLLFD> fds;
    // owner[k] is the index in sockets of fds[k], used to write results back to the right entry.
    std::vector<size_t> owner;
    for (size_t i = 0; i < sockets.size(); ++i) {
        // Flags are cleared up front so skipped entries and a failed wait leave none set.
        sockets[i].readable = sockets[i].writable = false;
        const SHORT events = static_cast<SHORT>((sockets[i].read ? POLLRDNORM : 0) |
                                                (sockets[i].write ? POLLWRNORM : 0));
        if (events == 0)
            continue;
        fds.push_back({Native(sockets[i].socket), events, 0});
        owner.push_back(i);
    }
    const INT wait = timeout.count() < 0 ? -1 : static_cast<INT>(timeout.count());
    // With nothing to poll, a non-negative timeout is slept out and reported as a plain timeout; a
    // negative one returns false at once rather than waiting forever.
    if (fds.empty()) {
        if (wait >= 0)
            Sleep(static_cast<DWORD>(wait));
        return wait >= 0;
    }
    const int ready = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), wait);
    if (ready == SOCKET_ERROR)
        return false;
    for (size_t k = 0; k < fds.size(); ++k) {
        SocketInterest& entry = sockets[owner[k]];
        const SHORT revents = fds[k].revents;
        entry.readable = entry.read && (revents & (POLLRDNORM | POLLHUP | POLLERR));
        // A hung-up socket also counts as writable, so a pending write attempt reports the
        // failure.
        entry.writable = entry.write && (revents & (POLLWRNORM | POLLERR | POLLHUP));
    }
    return true;
}

void SetNonBlocking(TestSocket socket) {
    u_long on = 1;
    ::ioctlsocket(Native(socket), FIONBIO, &on);
}

TestSocket AcceptNow(TestSocket listener) {
    // On a non-blocking listener with nothing pending, accept fails and kNoSocket comes back.
    const SOCKET fd = ::accept(Native(listener), nullptr, nullptr);
    if (fd == INVALID_SOCKET)
        return kNoSocket;
    const auto accepted = static_cast<TestSocket>(fd);
    // Made non-blocking explicitly, so the connection is non-blocking as the header promises.
    SetNonBlocking(accepted);
    return accepted;
}

long SendNow(TestSocket socket, const char* data, size_t size) {
    // Sends at most 1 GiB per call; the caller sends the rest.
    const int chunk = static_cast<int>(std::min<size_t>(size, 1u << 30));
    const int n = ::send(Native(socket), data, chunk, 0);
    if (n != SOCKET_ERROR)
        return n;
    // On a blocking socket send waits instead, so kWouldBlock only comes from non-blocking ones.
    return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
}

long ReceiveNow(TestSocket socket, char* buffer, size_t size) {
    // Blocking sockets too (those of the platform's own Accept): only a read
    // that has something to take.
    if (!Readable(socket, std::chrono::milliseconds(0)))
        return kWouldBlock;
    const int chunk = static_cast<int>(std::min<size_t>(size, 1u << 30));
    const int n = ::recv(Native(socket), buffer, chunk, 0);
    if (n != SOCKET_ERROR)
        return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
}

void SetNoDelay(TestSocket socket) {
    const BOOL on = TRUE;
    ::setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                 sizeof on);
}

void ShutdownSend(TestSocket socket) {
    ::shutdown(Native(socket), SD_SEND);
}

void ResetOnClose(TestSocket socket) {
    const linger reset{1, 0};
    ::setsockopt(Native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                 sizeof reset);
}

void CloseGracefully(TestSocket socket) {
    if (socket == kNoSocket)
        return;
    const linger off{0, 0};
    ::setsockopt(Native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off),
                 sizeof off);
    // Goes through CloseSocket so that a fixed-port listener also gives up its lease.
    CloseSocket(socket);
}

}  // namespace tvxtest
