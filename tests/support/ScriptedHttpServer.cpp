/*
 * Scripts raw HTTP answers and serves them over loopback from one background thread. An HttpScript
 * is a list of steps (send bytes, possibly repeated or one byte at a time with gaps, stall, reset)
 * built by chaining or by the factory helpers. ScriptedHttpServer maps exact targets to scripts
 * and prefixes to handlers under a mutex. The thread polls a wake socket, the listener and every
 * connection. It reads a request until its header and Content-Length body are in, records it and
 * picks a script. It then writes the steps as the socket allows, shuts down its sending side and
 * waits for the peer.
 */
#include "support/ScriptedHttpServer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tvxtest {

namespace {

using Clock = std::chrono::steady_clock;

// How long a finished connection waits for the peer to close before the server
// closes it anyway; closing with unread bytes pending would reset the
// connection and could destroy the response still in flight.
constexpr auto kLinger = std::chrono::seconds(2);

// Any code not listed gets the phrase "Status", so the status line still has its three parts.
const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// The value of a Content-Length line in a header block, -1 when there is none
// or it is not a plain number.
long long RequestContentLength(std::string_view header) {
    // Searching starts at the first CRLF, so the request line is never taken for a header. Each
    // pass looks at the line after the CRLF just found.
    size_t at = 0;
    while ((at = header.find("\r\n", at)) != std::string_view::npos) {
        at += 2;
        const std::string_view line = header.substr(at, header.find("\r\n", at) - at);
        constexpr std::string_view kName = "content-length:";
        // The name is compared case-insensitively with the lowercase kName. The size check demands
        // at least one character after it. "Content-Length: 12" leaves " 12", and strtoll skips
        // the space, giving 12.
        const bool named =
            line.size() > kName.size() &&
            std::equal(kName.begin(), kName.end(), line.begin(), [](char a, char b) {
                return a == std::tolower(static_cast<unsigned char>(b));
            });
        if (named) {
            const std::string value(line.substr(15));
            char* end = nullptr;
            const long long length = std::strtoll(value.c_str(), &end, 10);
            // end at the start means no digits were read, and a negative value counts as none.
            // Text after the digits is ignored, so "12abc" gives 12.
            return end != value.c_str() && length >= 0 ? length : -1;
        }
    }
    return -1;
}

}  // namespace

// Each builder appends one step and returns the script for chaining.
HttpScript& HttpScript::Send(std::string bytes) {
    steps_.push_back({Step::Kind::kSend, std::move(bytes), {}});
    return *this;
}

// Zero repeats or empty bytes add nothing. An empty block repeated would keep the server thread
// looping without sending a byte.
HttpScript& HttpScript::SendRepeated(std::string bytes, uint64_t times) {
    if (times > 0 && !bytes.empty())
        steps_.push_back({Step::Kind::kSend, std::move(bytes), {}, times});
    return *this;
}

HttpScript& HttpScript::SendBytewise(std::string bytes, std::chrono::milliseconds gap) {
    steps_.push_back({Step::Kind::kSendBytewise, std::move(bytes), gap});
    return *this;
}

HttpScript& HttpScript::Stall() {
    steps_.push_back({Step::Kind::kStall, {}, {}});
    return *this;
}

HttpScript& HttpScript::Reset() {
    steps_.push_back({Step::Kind::kReset, {}, {}});
    return *this;
}

std::string HttpScript::StatusLine(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
}

// extraHeaders must end each of its lines in CRLF, as Redirect's Location line does, because the
// blank line follows it directly.
HttpScript HttpScript::Respond(int status, std::string body, std::string extraHeaders) {
    HttpScript script;
    script.Send(StatusLine(status) + "Content-Length: " + std::to_string(body.size()) + "\r\n" +
                extraHeaders + "\r\n" + body);
    return script;
}

// Without length or chunking, the body ends only when the server closes after the last step.
HttpScript HttpScript::RespondWithoutLength(int status, std::string body) {
    HttpScript script;
    script.Send(StatusLine(status) + "Content-Type: application/octet-stream\r\n\r\n" + body);
    return script;
}

HttpScript HttpScript::Redirect(int status, std::string location) {
    return Respond(status, "", "Location: " + location + "\r\n");
}

// An empty script makes the server finish at once, so the client sees the connection close before
// any byte.
HttpScript HttpScript::CloseBeforeHeader() {
    return HttpScript();
}

// The header breaks off in the middle of the Content-Length name, and then the connection closes.
HttpScript HttpScript::CloseInsideHeader() {
    HttpScript script;
    script.Send("HTTP/1.1 200 OK\r\nContent-Le");
    return script;
}

// Only the header goes one byte per write, with the gap of SendBytewise between bytes. The body
// follows in one step.
HttpScript HttpScript::HeaderBytewise(int status, std::string body) {
    HttpScript script;
    script.SendBytewise(StatusLine(status) + "Content-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n");
    script.Send(std::move(body));
    return script;
}

HttpScript HttpScript::Garbage() {
    // A TLS record start, a NUL, bytes that are no text: nothing of a status line.
    static constexpr char kBytes[] = "\x16\x03\x01\x00\xA5 SSH-2.0 \xFF\xFE<html>\r\n\r\nmore";
    HttpScript script;
    script.Send(std::string(kBytes, sizeof kBytes - 1));
    return script;
}

// Each X-Flood line is 9 + 54 + 2 = 65 bytes, added until size reaches bytes, and no blank line
// ever ends the header. For bytes 1000, the 17-byte status line plus 16 lines gives 1057.
HttpScript HttpScript::FloodHeader(size_t bytes) {
    std::string flood = StatusLine(200);
    const std::string line = "X-Flood: " + std::string(54, 'f') + "\r\n";
    flood.reserve(bytes + line.size());
    while (flood.size() < bytes)
        flood += line;
    HttpScript script;
    script.Send(std::move(flood));
    return script;
}

// Announces length bytes, sends none of them and stalls. The connection stays open and keeps
// reading until the client closes it.
HttpScript HttpScript::StallAfterHeader(uint64_t length) {
    HttpScript script;
    script.Send(StatusLine(200) + "Content-Length: " + std::to_string(length) + "\r\n\r\n");
    script.Stall();
    return script;
}

// Two Content-Length headers that differ by one, with the body matching the first.
HttpScript HttpScript::ConflictingLength(std::string body) {
    HttpScript script;
    script.Send(StatusLine(200) + "Content-Length: " + std::to_string(body.size()) +
                "\r\nContent-Length: " + std::to_string(body.size() + 1) + "\r\n\r\n" + body);
    return script;
}

// A negative announced leaves out Content-Length. The body goes as whole blocks plus a remainder:
// bytes 10 with a 4-byte block gives 2 repeats and a 2-byte piece. An empty block sends no body.
HttpScript HttpScript::LongBody(int64_t announced, uint64_t bytes, const std::string& block) {
    HttpScript script;
    std::string header = StatusLine(200);
    if (announced >= 0)
        header += "Content-Length: " + std::to_string(announced) + "\r\n";
    script.Send(header + "\r\n");
    if (!block.empty()) {
        script.SendRepeated(block, bytes / block.size());
        if (bytes % block.size())
            script.Send(block.substr(0, bytes % block.size()));
    }
    return script;
}

// The chunk size is hex, so a 1024-byte block gives "400\r\n". Each repeat sends size line, block
// and CRLF, 2^36 times, and with a non-empty block no zero-size last chunk is sent.
HttpScript HttpScript::EndlessChunks(const std::string& block) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", block.size());
    HttpScript script;
    script.Send(StatusLine(200) + "Transfer-Encoding: chunked\r\n\r\n");
    script.SendRepeated(size + block + "\r\n", uint64_t{1} << 36);
    return script;
}

// Per-connection state, touched only by the server thread: the request being read, then the copied
// script, the current step, the byte offset in it and its repeat count. nextSend paces bytewise
// steps, and destruction closes the socket.
struct ScriptedHttpServer::Connection {
    TestSocket fd = kNoSocket;
    RecordedRequest request;
    bool answering = false;
    HttpScript script;
    size_t step = 0;
    size_t offset = 0;
    uint64_t repeat = 0;  // times the current step was sent whole
    Clock::time_point nextSend{};
    bool stalled = false;
    bool finished = false;  // our side is shut down; waiting for the peer
    Clock::time_point lingerUntil{};

    ~Connection() { CloseSocket(fd); }
};

// Listens on a free loopback port with backlog 64 and makes a connected pair whose write end wakes
// the thread. On failure port_ is left unset and no thread starts.
ScriptedHttpServer::ScriptedHttpServer() {
    uint16_t bound = 0;
    listener_ = ListenOnLoopback(0, bound, 64);
    if (listener_ == kNoSocket || !ConnectedPair(wakeSend_, wakeReceive_))
        return;
    SetNonBlocking(listener_);
    port_ = bound;
    thread_ = std::thread([this] { Run(); });
}

// One byte on the wake pair makes Run return. Joining before the sockets close keeps the thread
// from using closed descriptors.
ScriptedHttpServer::~ScriptedHttpServer() {
    if (thread_.joinable()) {
        static_cast<void>(SendAll(wakeSend_, "x", 1));
        thread_.join();
    }
    CloseSocket(listener_);
    CloseSocket(wakeSend_);
    CloseSocket(wakeReceive_);
}

std::string ScriptedHttpServer::Url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

// Routes may be added while the thread serves. A later call for the same target replaces the
// script.
void ScriptedHttpServer::On(const std::string& target, HttpScript script) {
    const std::lock_guard lock(mutex_);
    routes_[target] = std::move(script);
}

// Prefixes are tried in the order added, and the first match wins.
void ScriptedHttpServer::OnPrefix(const std::string& prefix, Handler handler) {
    const std::lock_guard lock(mutex_);
    prefixes_.emplace_back(prefix, std::move(handler));
}

// The target redirects to its own full URL, so a client that follows it loops.
void ScriptedHttpServer::AddRedirectLoop(const std::string& target, int status) {
    On(target, HttpScript::Redirect(status, Url(target)));
}

// prefix plus a number redirects to the next number, so /c3 goes to /c4. A target with no number
// after the prefix reads as 0 and goes to prefix plus 1.
void ScriptedHttpServer::AddRedirectChain(const std::string& prefix, int status) {
    OnPrefix(prefix, [this, prefix, status](const RecordedRequest& request) {
        const long n = std::strtol(request.target.c_str() + prefix.size(), nullptr, 10);
        return HttpScript::Redirect(status, Url(prefix + std::to_string(n + 1)));
    });
}

std::vector<RecordedRequest> ScriptedHttpServer::Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

size_t ScriptedHttpServer::ConnectionCount() const {
    const std::lock_guard lock(mutex_);
    return connections_;
}

// Wakes on each Record and returns false when fewer than count requests arrived within timeout.
bool ScriptedHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// An exact route wins over prefixes, and no match gives 404. The handler is copied and run outside
// the lock, so it can itself call methods that lock mutex_.
HttpScript ScriptedHttpServer::ScriptFor(const RecordedRequest& request) {
    Handler handler;
    {
        const std::lock_guard lock(mutex_);
        const auto route = routes_.find(request.target);
        if (route != routes_.end())
            return route->second;
        for (const auto& [prefix, h] : prefixes_) {
            if (request.target.compare(0, prefix.size(), prefix) == 0) {
                handler = h;
                break;
            }
        }
    }
    if (handler)
        return handler(request);
    return HttpScript::Respond(404, "not found\n");
}

// The notify comes after the lock is released, so woken waiters do not block on it.
void ScriptedHttpServer::Record(RecordedRequest request) {
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    recorded_.notify_all();
}

// The wait set is rebuilt each turn. Entry 0 is the wake socket, entry 1 the listener, and entry i
// + 2 belongs to connections[i].
void ScriptedHttpServer::Run() {
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<SocketInterest> fds;
    char buffer[65536];

    for (;;) {
        const auto now = Clock::now();
        fds.clear();
        fds.push_back({wakeReceive_, true, false});
        fds.push_back({listener_, true, false});
        auto wakeAt = Clock::time_point::max();
        for (const auto& c : connections) {
            SocketInterest interest{c->fd};
            // Connections still reading, stalled or lingering are watched for input, so a stalled
            // one notices the client closing. An answering one asks to write only when its next
            // send is due; until then that moment shortens the wait.
            if (!c->answering || c->stalled || c->finished) {
                interest.read = true;
                if (c->finished)
                    wakeAt = std::min(wakeAt, c->lingerUntil);
            } else if (c->nextSend <= now) {
                interest.write = true;
            } else {
                wakeAt = std::min(wakeAt, c->nextSend);
            }
            fds.push_back(interest);
        }
        // -1 waits without limit. Otherwise the deadline is rounded up so the wait never ends
        // early: 1.2 ms left waits 2 ms.
        auto timeout = std::chrono::milliseconds(-1);
        if (wakeAt != Clock::time_point::max()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now);
            timeout = std::max(std::chrono::milliseconds(0), wait);
        }
        // A failed wait ends the thread.
        if (!SocketWait(fds, timeout))
            return;
        if (fds[0].readable)
            return;  // stopping; the connections close as they are destroyed

        // The listener is non-blocking, so accepts repeat until none is pending. connections_
        // counts every connection ever accepted, and any beyond kMaxConnections is closed at once.
        if (fds[1].readable) {
            for (;;) {
                const TestSocket fd = AcceptNow(listener_);
                if (fd == kNoSocket)
                    break;
                bool accepted = false;
                {
                    const std::lock_guard lock(mutex_);
                    if (connections_ < kMaxConnections) {
                        ++connections_;
                        accepted = true;
                    }
                }
                if (!accepted) {
                    CloseSocket(fd);
                    continue;
                }
                // No delay lets small scripted writes, such as single header bytes, go out at once
                // instead of being gathered.
                SetNoDelay(fd);
                auto connection = std::make_unique<Connection>();
                connection->fd = fd;
                connections.push_back(std::move(connection));
            }
        }

        // Only the connections polled this turn have an entry in fds.
        const size_t polled = fds.size() - 2;
        // Connections accepted in this turn come after the polled ones and wait for the next turn.
        for (size_t i = 0; i < polled; ++i) {
            Connection& c = *connections[i];
            const SocketInterest& ready = fds[i + 2];
            bool drop = false;

            if (!c.answering || c.stalled || c.finished) {
                if (ready.readable) {
                    const long n = ReceiveNow(c.fd, buffer, sizeof buffer);
                    // If the peer closes or fails while the request is still being read, the
                    // partial request is recorded unparsed and the connection dropped.
                    if (n <= 0 && n != kWouldBlock) {
                        if (!c.answering)
                            Record(std::move(c.request));
                        drop = true;
                    } else if (n > 0 && !c.answering) {
                        c.request.raw.append(buffer, static_cast<size_t>(n));
                        const size_t blank = c.request.raw.find("\r\n\r\n");
                        // A request longer than kMaxRequestBytes is recorded and dropped without
                        // an answer.
                        if (c.request.raw.size() > kMaxRequestBytes) {
                            Record(std::move(c.request));
                            drop = true;
                        } else if (blank != std::string::npos) {
                            // Only the header up to its last CRLF is scanned. The answer starts
                            // once header and body are in, so a blank at 100 with Content-Length 5
                            // needs 109 bytes; extra bytes are ignored.
                            const long long body = RequestContentLength(
                                std::string_view(c.request.raw).substr(0, blank + 2));
                            const size_t wanted =
                                blank + 4 + static_cast<size_t>(body > 0 ? body : 0);
                            if (c.request.raw.size() >= wanted) {
                                const size_t space = c.request.raw.find(' ');
                                const size_t space2 = c.request.raw.find(' ', space + 1);
                                const size_t lineEnd = c.request.raw.find("\r\n");
                                // Method and target come from the first two spaces of the request
                                // line. Without a space before the line end both stay empty, and
                                // the script for the empty target is used.
                                if (space < lineEnd) {
                                    c.request.method = c.request.raw.substr(0, space);
                                    c.request.target = c.request.raw.substr(
                                        space + 1, std::min(space2, lineEnd) - space - 1);
                                }
                                c.request.complete = true;
                                // ScriptFor returns a copy, so each connection walks its own
                                // steps.
                                c.script = ScriptFor(c.request);
                                Record(c.request);
                                c.answering = true;
                                c.nextSend = Clock::now();
                            }
                        }
                    }
                } else if (c.finished && Clock::now() >= c.lingerUntil) {
                    // The linger time has passed without the peer closing.
                    drop = true;
                }
            }

            // Writes as much as the socket takes, step after step, until a stall, a reset, a
            // would-block or a bytewise gap. offset and repeat keep the position across turns.
            if (!drop && c.answering && !c.stalled && !c.finished && ready.writable) {
                while (c.step < c.script.steps_.size()) {
                    auto& step = c.script.steps_[c.step];
                    if (step.kind == HttpScript::Step::Kind::kStall) {
                        c.stalled = true;
                        break;
                    }
                    if (step.kind == HttpScript::Step::Kind::kReset) {
                        ResetOnClose(c.fd);
                        drop = true;
                        break;
                    }
                    const bool bytewise = step.kind == HttpScript::Step::Kind::kSendBytewise;
                    if (c.offset < step.bytes.size()) {
                        // A bytewise step sends one byte and then waits out its gap. Other steps
                        // send all that remains, and a partial write resumes at offset on the next
                        // writable turn.
                        const size_t count = bytewise ? 1 : step.bytes.size() - c.offset;
                        const long n = SendNow(c.fd, step.bytes.data() + c.offset, count);
                        if (n < 0) {
                            // A would-block waits for the next writable turn, and any other error
                            // drops the connection.
                            drop = n != kWouldBlock;
                            break;
                        }
                        c.offset += static_cast<size_t>(n);
                        if (bytewise && c.offset < step.bytes.size()) {
                            c.nextSend = Clock::now() + step.gap;
                            break;
                        }
                        if (c.offset < step.bytes.size())
                            break;
                    }
                    c.offset = 0;
                    // A repeated step is resent from offset 0 until it has gone out times times.
                    if (++c.repeat < step.times)
                        continue;
                    c.repeat = 0;
                    ++c.step;
                }
                // After the last step only sending is shut down, and the connection keeps reading
                // until the peer closes or kLinger passes.
                if (!drop && !c.stalled && c.step >= c.script.steps_.size()) {
                    ShutdownSend(c.fd);
                    c.finished = true;
                    c.lingerUntil = Clock::now() + kLinger;
                }
            }
            // Dropped entries become null and are erased after the loop, which keeps indices
            // matched with fds during it.
            if (drop)
                connections[i].reset();
        }
        std::erase(connections, nullptr);
    }
}

}  // namespace tvxtest
