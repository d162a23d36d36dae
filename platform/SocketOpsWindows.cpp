#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/SocketOps.h"
#include "platform/windows/Winsock.h"

namespace platform {

bool EnsureWinsock() {
    // Kept started for the life of the process: sockets may outlive any one
    // user of the network core.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

namespace sock {
namespace {

SOCKET Native(Handle handle) {
    return static_cast<SOCKET>(handle);
}

Handle FromNative(SOCKET s) {
    return s == INVALID_SOCKET ? kInvalidHandle : static_cast<Handle>(s);
}

sockaddr_in MakeAddress(uint32_t ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ip;
    address.sin_port = htons(port);
    return address;
}

net::Result SetResetOnClose(Handle handle) {
    const linger option{1, 0};
    if (setsockopt(Native(handle), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option),
                   sizeof option) != 0)
        return MapError(WSAGetLastError());
    return net::kOk;
}

// A call's byte count as a result, with the call's error mapped.
net::Result Transferred(int n, int32_t& count) {
    count = static_cast<int32_t>(n);
    return n == SOCKET_ERROR ? MapError(WSAGetLastError()) : net::kOk;
}

}  // namespace

net::Result MapError(int error) {
    switch (error) {
        case WSAEWOULDBLOCK:
        case WSAEINPROGRESS:
            return net::kWouldBlock;
        case WSAEALREADY:
            return net::kAlready;
        case WSAENOTSOCK:
            return net::kInvalidSocket;
        case WSAENOBUFS:
            return net::kNoBuffers;
        case WSAECONNREFUSED:
            return net::kConnectionRefused;
        default:
            // WSAEHOSTUNREACH, WSAENETUNREACH and the rest: the event source
            // tells unreachable hosts apart by their system error.
            return net::kFail;
    }
}

int ConnectInProgressError() {
    return WSAEWOULDBLOCK;
}

net::Result NetworkStart() {
    return EnsureWinsock() ? net::kLayerOk : net::kLayerFail;
}

// Winsock stays started (see EnsureWinsock): a stop would close every socket
// of the process, also those of a host that started it itself.
net::Result NetworkStop() {
    return net::kLayerOk;
}

net::Result Create(int kind, Handle& out) {
    out = kInvalidHandle;
    if (!EnsureWinsock())
        return kind == kStream ? net::kInvalidSocket : net::kBadArgument;
    if (kind == kStream) {
        // Not inherited: a program the library starts must not keep its
        // connections open.
        out = FromNative(
            WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
        if (out == kInvalidHandle)
            return net::kInvalidSocket;
        return SetResetOnClose(out);
    }
    out = FromNative(
        WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    return out == kInvalidHandle ? net::kBadArgument : net::kOk;
}

void Close(Handle handle) {
    if (handle != kInvalidHandle)
        closesocket(Native(handle));
}

net::Result Connect(Handle handle, uint32_t ip, uint16_t port, int* sysError) {
    const sockaddr_in address = MakeAddress(ip, port);
    int error = 0;
    if (connect(Native(handle), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        error = WSAGetLastError();
    if (sysError)
        *sysError = error;
    return error == 0 ? net::kOk : MapError(error);
}

net::Result Send(Handle handle, const void* data, uint32_t length, int32_t& sent, int* sysError) {
    const int n = send(Native(handle), static_cast<const char*>(data), static_cast<int>(length), 0);
    const int error = n == SOCKET_ERROR ? WSAGetLastError() : 0;
    if (sysError)
        *sysError = error;
    sent = static_cast<int32_t>(n);
    return n == SOCKET_ERROR ? MapError(error) : net::kOk;
}

net::Result Receive(Handle handle, void* buffer, uint32_t size, int32_t& received) {
    const int n = recv(Native(handle), static_cast<char*>(buffer), static_cast<int>(size), 0);
    received = static_cast<int32_t>(n);
    if (n > 0)
        return net::kOk;
    if (n == 0)
        return net::kFail;
    return MapError(WSAGetLastError());
}

net::Result SendTo(Handle handle, const void* data, uint32_t length, uint32_t ip, uint16_t port,
                   int32_t& sent) {
    const sockaddr_in address = MakeAddress(ip, port);
    return Transferred(sendto(Native(handle), static_cast<const char*>(data),
                              static_cast<int>(length), 0,
                              reinterpret_cast<const sockaddr*>(&address), sizeof address),
                       sent);
}

net::Result ReceiveFrom(Handle handle, void* buffer, uint32_t size, uint32_t& ip, uint16_t& port,
                        int32_t& received) {
    sockaddr_in address{};
    int length = sizeof address;
    const net::Result result =
        Transferred(recvfrom(Native(handle), static_cast<char*>(buffer), static_cast<int>(size), 0,
                             reinterpret_cast<sockaddr*>(&address), &length),
                    received);
    if (net::Failed(result))
        return result;
    ip = address.sin_addr.s_addr;
    port = ntohs(address.sin_port);
    return net::kOk;
}

// Windows lets a port in TIME_WAIT be bound again without any option, and its
// SO_REUSEADDR would let another process bind the same port over a live
// listener (and take its connections): the port is taken exclusively instead.
net::Result Bind(Handle handle, uint32_t ip, uint16_t port) {
    const BOOL on = TRUE;
    if (setsockopt(Native(handle), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return MapError(WSAGetLastError());
    const sockaddr_in address = MakeAddress(ip, port);
    if (bind(Native(handle), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return MapError(WSAGetLastError());
    return net::kOk;
}

net::Result Listen(Handle handle, int backlog) {
    return listen(Native(handle), backlog) == 0 ? net::kOk : MapError(WSAGetLastError());
}

net::Result Accept(Handle listener, Handle& out, uint32_t& ip, uint16_t& port) {
    sockaddr_in address{};
    int length = sizeof address;
    out = FromNative(accept(Native(listener), reinterpret_cast<sockaddr*>(&address), &length));
    if (out == kInvalidHandle)
        return MapError(WSAGetLastError());
    // An accepted socket takes its listener's asynchronous selection; the
    // event source gives it its own when it is registered.
    WSAAsyncSelect(Native(out), nullptr, 0, 0);
    SetHandleInformation(reinterpret_cast<HANDLE>(Native(out)), HANDLE_FLAG_INHERIT, 0);
    ip = address.sin_addr.s_addr;
    port = ntohs(address.sin_port);
    return SetResetOnClose(out);
}

net::Result SetNonBlocking(Handle handle, bool nonBlocking) {
    u_long mode = nonBlocking ? 1 : 0;
    return ioctlsocket(Native(handle), FIONBIO, &mode) == 0 ? net::kOk
                                                            : MapError(WSAGetLastError());
}

net::Result EnableBroadcast(Handle handle) {
    const BOOL on = TRUE;
    return setsockopt(Native(handle), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0
               ? net::kOk
               : MapError(WSAGetLastError());
}

net::Result LocalAddress(Handle handle, uint32_t& ip, uint16_t& port) {
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(Native(handle), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return MapError(WSAGetLastError());
    ip = address.sin_addr.s_addr;
    port = ntohs(address.sin_port);
    return net::kOk;
}

uint16_t HostToNet16(uint16_t value) {
    return htons(value);
}
uint16_t NetToHost16(uint16_t value) {
    return ntohs(value);
}

}  // namespace sock
}  // namespace platform
