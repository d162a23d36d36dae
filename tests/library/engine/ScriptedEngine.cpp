/*
 * Plays the engine's end of the link over plain blocking sockets. The constructor listens on
 * loopback port 57006, Accept swaps in a freshly accepted link, and Read pulls bytes into buffer_
 * through Fill until a 14-byte header and its payload are both present. Header fields are
 * little-endian: category in bytes 0–1, command in bytes 2–3, and payload length as a 32-bit value
 * at offset 10. Bytes past one frame wait in buffer_ for the next Read, and CloseLink drops them
 * along with the socket. SilentServer only listens, on a port the system picks.
 */
#include "ScriptedEngine.h"

#include <algorithm>

namespace tvxtest {
namespace {

constexpr uint16_t kEnginePort = 57006;
constexpr size_t kHeaderSize = 14;

uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    return v;
}

}  // namespace

ScriptedEngine::ScriptedEngine() {
    uint16_t port = 0;
    // The port is fixed, so the port the call reports back is not used.
    listener_ = ListenOnLoopback(kEnginePort, port);
}

ScriptedEngine::~ScriptedEngine() {
    CloseLink();
    CloseSocket(listener_);
}

bool ScriptedEngine::Accept(std::chrono::milliseconds timeout) {
    if (listener_ == kNoSocket)
        return false;
    // Dropping any earlier link first also empties buffer_, so leftover bytes from an old
    // connection never prefix the new one's frames.
    CloseLink();
    link_ = AcceptWithin(listener_, timeout);
    return link_ != kNoSocket;
}

bool ScriptedEngine::Fill(size_t size, std::chrono::steady_clock::time_point deadline) {
    while (buffer_.size() < size) {
        // The remaining time is clamped at zero, so a deadline already passed never becomes a
        // negative wait.
        const auto left = std::max(std::chrono::milliseconds(0),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now()));
        char chunk[65536];
        const long n = ReceiveWithin(link_, chunk, sizeof chunk, left);
        // Zero or less covers a timeout as well as a closed or failed link; bytes already buffered
        // are kept.
        if (n <= 0)
            return false;
        buffer_.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

bool ScriptedEngine::Read(LinkFrame& frame, std::chrono::milliseconds timeout) {
    if (link_ == kNoSocket)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Both Fill calls share one deadline, so the whole frame, not each step, must arrive within
    // the timeout.
    if (!Fill(kHeaderSize, deadline))
        return false;
    const uint32_t length = U32At(buffer_, 10);
    // For a length of 4, Fill waits until 18 bytes are buffered.
    if (!Fill(kHeaderSize + length, deadline))
        return false;
    frame.category = static_cast<uint16_t>(static_cast<uint8_t>(buffer_[0]) |
                                           (static_cast<uint8_t>(buffer_[1]) << 8));
    frame.command = static_cast<uint16_t>(static_cast<uint8_t>(buffer_[2]) |
                                          (static_cast<uint8_t>(buffer_[3]) << 8));
    frame.payload = buffer_.substr(kHeaderSize, length);
    // Only the consumed frame is erased; two frames sent back to back leave the second one's bytes
    // here for the next Read.
    buffer_.erase(0, kHeaderSize + length);
    return true;
}

bool ScriptedEngine::ReadUntil(uint16_t command, LinkFrame& frame,
                               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is recomputed on each pass, so skipped frames cannot stretch the total
        // wait past the timeout.
        if (left.count() <= 0 || !Read(frame, left))
            return false;
        // Frames with any other command are discarded.
        if (frame.command == command)
            return true;
    }
}

bool ScriptedEngine::Send(const std::string& frame) {
    return link_ != kNoSocket && SendAll(link_, frame.data(), frame.size());
}

void ScriptedEngine::CloseLink() {
    CloseSocket(link_);
    link_ = kNoSocket;
    buffer_.clear();
}

SilentServer::SilentServer() {
    // Port 0 lets the system choose a port, which the call writes into port_.
    fd_ = ListenOnLoopback(0, port_);
}

SilentServer::~SilentServer() {
    CloseSocket(fd_);
}

}  // namespace tvxtest
