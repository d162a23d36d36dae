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
    WSAPOLLFD entry{Native(socket), POLLRDNORM, 0};
    return WSAPoll(&entry, 1, static_cast<INT>(timeout.count())) > 0;
}

// Test processes here share one loopback, and a fixed port (the engine's)
// must be one test's at a time: a named mutex per port, held as long as the
// listener lives. A process that dies leaves it abandoned, which the next
// one takes as free.
constexpr DWORD kPortWaitMs = 100000;

std::mutex gLeasesLock;
std::map<TestSocket, HANDLE> gLeases;

HANDLE LeasePort(uint16_t port) {
    const std::wstring name = L"Local\\tvx-test-port-" + std::to_wstring(port);
    HANDLE lease = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!lease)
        return nullptr;
    const DWORD waited = WaitForSingleObject(lease, kPortWaitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(lease);
        return nullptr;
    }
    return lease;
}

void EndLease(HANDLE lease) {
    ReleaseMutex(lease);
    CloseHandle(lease);
}

}  // namespace

TestSocket ListenOnLoopback(uint16_t port, uint16_t& bound) {
    StartWinsock();
    HANDLE lease = nullptr;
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
            ::listen(fd, 8) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            bound = ntohs(address.sin_port);
            const auto listener = static_cast<TestSocket>(fd);
            if (lease) {
                std::lock_guard guard(gLeasesLock);
                gLeases[listener] = lease;
            }
            return listener;
        }
        ::closesocket(fd);
    }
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
        const size_t part = std::min<size_t>(size - sent, 1u << 30);
        const int n = ::send(Native(socket), data + sent, static_cast<int>(part), 0);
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
    const int part = static_cast<int>(std::min<size_t>(size, 1u << 30));
    const int n = ::recv(Native(socket), buffer, part, 0);
    return n < 0 ? -1 : static_cast<long>(n);
}

void CloseSocket(TestSocket socket) {
    if (socket == kNoSocket)
        return;
    ::closesocket(Native(socket));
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

}  // namespace tvxtest
