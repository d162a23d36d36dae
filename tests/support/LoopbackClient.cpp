/*
 * Connects to a loopback port, sends one request, and collects whatever the server sends until it
 * closes the connection or the timeout passes. The result records whether the connection was made,
 * whether it was closed, the bytes and how many reads gave data. ReplyBody splits an HTTP reply at
 * its first blank line.
 */
#include "support/LoopbackClient.h"

#include "support/TestSocket.h"

namespace tvxtest {

LoopbackReply LoopbackExchange(uint16_t port, std::string_view request,
                               std::chrono::milliseconds timeout) {
    LoopbackReply reply;
    const TestSocket socket = ConnectToLoopback(port);
    if (socket == kNoSocket)
        return reply;
    reply.connected = true;

    // The timeout covers the send and all reads together, counted from after the connect.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A server that answers before reading everything may close first: what
    // it sent still counts.
    static_cast<void>(SendAll(socket, request.data(), request.size()));

    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is recomputed on each pass, so waits and reads together never run past the
        // deadline.
        if (left.count() <= 0 || !WaitReadable(socket, left))
            break;
        const long n = ReceiveNow(socket, buffer, sizeof buffer);
        // A readiness report with no data yet: wait again within the same deadline.
        if (n == kWouldBlock)
            continue;
        // Zero (the peer closed) and any other failed receive both mark the reply as closed.
        if (n <= 0) {
            reply.closed = true;
            break;
        }
        reply.bytes.append(buffer, static_cast<size_t>(n));
        // Counts receives that gave data, which shows how the reply arrived in pieces.
        ++reply.reads;
    }
    CloseSocket(socket);
    return reply;
}

std::string ReplyBody(const std::string& reply) {
    const size_t blank = reply.find("\r\n\r\n");
    // Skips the four bytes of "\r\n\r\n"; with no blank line the body is empty.
    return blank == std::string::npos ? std::string() : reply.substr(blank + 4);
}

}  // namespace tvxtest
