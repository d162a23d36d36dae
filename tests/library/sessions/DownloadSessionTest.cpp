// The record-driven download session on the library's worker thread, against
// nginx (http and https), the scripted server, and a server the test itself
// drives step by step where the arrival of each piece matters.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LibraryHarness.h"
#include "library/sessions/CDownloadSession.h"
#include "library/sessions/SessionError.h"
#include "support/NginxServer.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSocket.h"

namespace {

using tvxtest::HttpScript;

// A record that names a fixed list of URLs, each with its kind, and keeps the
// bodies it is given. Used on the worker thread only.
class FakeFile final : public IProgressFile {
  public:
    // One URL of the record and the kind that OnData and Classify hand back for it.
    struct Entry {
        std::string url;
        int32_t kind;
    };
    explicit FakeFile(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    // Returns the entry at next_ without moving on: only OnData advances, so the same URL is
    // offered again until its body has been delivered. When every entry has a body it returns
    // false and leaves url untouched.
    bool GetRequestUrl(std::string& url) override {
        if (next_ >= entries_.size())
            return false;
        url = entries_[next_].url;
        return true;
    }
    // True once OnData has been called once per entry; an empty list is finished from the start.
    bool IsFinished() override { return next_ >= entries_.size(); }
    // Keeps a copy of the body, reports the URL's kind through the out parameter and moves to the
    // next entry. It always returns 0.
    int32_t OnData(const std::string& url, const uint8_t* data, int64_t size,
                   int32_t& kind) override {
        // Copies size bytes as they are, so bodies holding zero bytes survive intact.
        bodies.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
        kind = Classify(url);
        ++next_;
        return 0;
    }
    // Linear search for the first entry with this exact URL; with duplicate URLs the first one's
    // kind wins, and an unknown URL gets 0.
    int32_t Classify(const std::string& url) override {
        for (const Entry& e : entries_) {
            if (e.url == url)
                return e.kind;
        }
        return 0;
    }

    // Bodies in the order OnData received them, one per delivered entry.
    std::vector<std::string> bodies;

  private:
    std::vector<Entry> entries_;
    // Index of the entry still waiting for its body; it only grows, one step per OnData call.
    size_t next_ = 0;
};

// Every listener call as one text, in order; safe to read from the test thread.
class Recorder final : public IDownloadSessionEventListener {
  public:
    // Each call becomes one text such as "complete:<url>:3:0:256", holding the kind, result and
    // size in that order, so whole sequences can be compared with EXPECT_EQ.
    void OnDownloadStart(uint32_t id) override { Add(id, "start"); }
    void OnDownloadComplete(uint32_t id, const SessionResult& r) override {
        Add(id, "complete:" + r.url + ":" + std::to_string(r.kind) + ":" +
                    std::to_string(r.result) + ":" + std::to_string(r.size));
    }
    void OnDownloadError(uint32_t id, int32_t code) override {
        Add(id, "error:" + std::to_string(code));
    }
    void OnDownloadSize(uint32_t id, const std::string& url, int64_t size) override {
        Add(id, "size:" + url + ":" + std::to_string(size));
    }
    void OnDownloadProgress(uint32_t id, const std::string& url, int64_t bytes) override {
        Add(id, "progress:" + url + ":" + std::to_string(bytes));
    }

    // Returns a copy taken under the lock, so the caller can read it while the worker keeps
    // adding.
    std::vector<std::string> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Waits (bounded) for an event that starts with prefix.
    bool WaitFor(const std::string& prefix, int timeoutMs = 5000) const {
        std::unique_lock lock(mutex_);
        // The predicate scans the whole list on every wake-up, so an event recorded before the
        // call returns true at once. It returns false only when the time runs out first.
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const std::string& e : events_) {
                // rfind with position 0 is a starts-with test.
                if (e.rfind(prefix, 0) == 0)
                    return true;
            }
            return false;
        });
    }
    // Waits for the first terminal event, a completion or an error, whichever comes first.
    bool WaitForEnd(int timeoutMs = 5000) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const std::string& e : events_) {
                if (e.rfind("complete:", 0) == 0 || e.rfind("error:", 0) == 0)
                    return true;
            }
            return false;
        });
    }
    // Set before the session starts; any event carrying another id is stored with "wrong id " in
    // front, so every exact-list comparison then fails.
    uint32_t expectedId = 0;

  private:
    // Notifies after the lock is released, so woken waiters do not block at once on the mutex.
    void Add(uint32_t id, std::string text) {
        {
            std::lock_guard lock(mutex_);
            // Example: with expectedId 7, a start reported for id 8 is stored as "wrong id start".
            events_.push_back(id == expectedId ? std::move(text) : "wrong id " + text);
        }
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> events_;
};

// Keeps order and drops every event starting with prefix; nested calls strip several kinds of
// event in turn.
std::vector<std::string> Without(const std::vector<std::string>& events,
                                 const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& e : events) {
        if (e.rfind(prefix, 0) != 0)
            out.push_back(e);
    }
    return out;
}

// A loopback server the test thread drives by hand, one connection at a time.
class ManualServer {
  public:
    using Socket = tvxtest::TestSocket;
    // The listener is opened on port 0 with a backlog of 4, and the port it got is read back into
    // port_, which Url and Port use.
    ManualServer() { listener_ = tvxtest::ListenOnLoopback(0, port_, 4); }
    // Closes every connection ever accepted, including ones whose header read failed, then the
    // listener.
    ~ManualServer() {
        for (const Socket fd : accepted_)
            tvxtest::CloseSocket(fd);
        tvxtest::CloseSocket(listener_);
    }
    uint16_t Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Accepts one connection and reads its request header; kNoSocket on time-out.
    Socket AcceptRequest() {
        // Gives the client up to five seconds to connect.
        const Socket fd = tvxtest::AcceptWithin(listener_, std::chrono::seconds(5));
        if (fd == tvxtest::kNoSocket)
            return tvxtest::kNoSocket;
        // Kept before the header is read, so even a socket returned as kNoSocket below is closed
        // by the destructor.
        accepted_.push_back(fd);
        std::string request;
        // Reads until the blank line that ends the header. Any bytes after it are dropped, which
        // is enough for bodiless requests.
        while (request.find("\r\n\r\n") == std::string::npos) {
            char buffer[4096];
            const long n = tvxtest::ReceiveWithin(fd, buffer, sizeof buffer, std::chrono::seconds(5));
            // A time-out, error or close before the whole header arrived counts as no request.
            if (n <= 0)
                return tvxtest::kNoSocket;
            request.append(buffer, static_cast<size_t>(n));
        }
        return fd;
    }
    // The send result is ignored on purpose.
    static void Send(Socket fd, const std::string& bytes) {
        // A client that closed first shows in what the test checks next.
        static_cast<void>(tvxtest::SendAll(fd, bytes.data(), bytes.size()));
    }
    // True when the peer closed the connection within the time.
    static bool PeerClosed(Socket fd, int timeoutMs = 5000) {
        // Readable with no data waiting means end of stream. If a byte arrives instead, ReceiveNow
        // returns 1 and the peer counts as still open.
        if (!tvxtest::WaitReadable(fd, std::chrono::milliseconds(timeoutMs)))
            return false;
        char byte = 0;
        return tvxtest::ReceiveNow(fd, &byte, 1) <= 0;
    }

  private:
    Socket listener_ = tvxtest::kNoSocket;
    uint16_t port_ = 0;
    std::vector<Socket> accepted_;
};

class DownloadSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The host is given no callback; these tests only watch the session's listener.
        ASSERT_EQ(TarvoLib_Initialize(&host_, nullptr, 0), tarvo::result::kSuccess);
    }
    // Sessions are destroyed on the worker before the library is finalized, since their
    // connections live on that thread.
    void TearDown() override {
        // Sessions end on the worker thread, where their connections live.
        tvxtest::RunOnWorker([this] { sessions_.clear(); });
        static_cast<void>(TarvoLib_Finalize());
    }

    // A session with a record of these URLs, started on the worker thread.
    Recorder& StartSession(std::vector<FakeFile::Entry> entries, uint32_t id = 7) {
        // Each state is on the heap, so the recorder reference returned and the raw pointer used
        // on the worker stay valid while sessions_ grows.
        auto state = std::make_unique<SessionState>();
        state->file = std::make_unique<FakeFile>(std::move(entries));
        state->recorder.expectedId = id;
        SessionState* s = state.get();
        sessions_.push_back(std::move(state));
        // Tests use RunOnWorker as a barrier: the work below has run on the worker when it
        // returns.
        tvxtest::RunOnWorker([s, id] {
            // The listener is set before Start, so the first "start" event is already recorded.
            s->session.SetListener(&s->recorder, id);
            s->session.SetFile(s->file.get());
            s->session.Start();
        });
        return s->recorder;
    }
    // Matches by address. For an unknown recorder it records a test failure and returns the first
    // session's file so the test can go on.
    FakeFile& FileOf(const Recorder& recorder) {
        for (auto& s : sessions_) {
            if (&s->recorder == &recorder)
                return *s->file;
        }
        ADD_FAILURE() << "no such session";
        return *sessions_.front()->file;
    }

    // Members are destroyed in reverse order, so the session goes before the file and recorder it
    // points to. The destructor body first detaches the listener.
    struct SessionState {
        Recorder recorder;
        std::unique_ptr<FakeFile> file;
        CDownloadSession session;
        ~SessionState() { session.SetListener(nullptr, 0); }
    };
    tvxtest::RecordingHost host_;
    std::vector<std::unique_ptr<SessionState>> sessions_;
};

// Runs twice, over http and then https, each pass in a new session. The hash URL has kind 1 and
// the main file kind 3; only kind 3 gets size, progress and completion events, while both get
// "start".
TEST_F(DownloadSessionTest, HashThenMainUrlReportsSizeAndProgressOnlyForTheMainFile) {
    tvxtest::NginxServer nginx;
    ASSERT_TRUE(nginx.Started()) << nginx.Error();
    ASSERT_TRUE(nginx.WriteFile("engine.hash", "hash list body"));
    // A 300 * 1024 = 307200-byte file whose content is read back below for comparison.
    ASSERT_TRUE(nginx.WritePatternFile("engine.7z", 300 * 1024, 3));
    const std::string archive = tvxtest::ReadFile(nginx.PathOf("engine.7z"));
    // Over https the body waits in the TLS layer until it is whole.
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "https" : "http");
        const std::string hashUrl =
            secure ? nginx.HttpsUrl("/engine.hash") : nginx.HttpUrl("/engine.hash");
        const std::string mainUrl =
            secure ? nginx.HttpsUrl("/engine.7z") : nginx.HttpUrl("/engine.7z");
        Recorder& recorder = StartSession({{hashUrl, 1}, {mainUrl, 3}});
        ASSERT_TRUE(recorder.WaitFor("complete:"));
        // Without this barrier a late progress or size event could be missed by the comparisons
        // below.
        tvxtest::RunOnWorker([] {});  // let anything still queued behind the completion arrive
        const auto events = recorder.Events();
        const std::vector<std::string> expected{
            "start",
            "start",
            "size:" + mainUrl + ":" + std::to_string(archive.size()),
            "complete:" + mainUrl + ":3:0:" + std::to_string(archive.size()),
        };
        // The completion text carries kind 3, result 0 and the full 307200 bytes.
        EXPECT_EQ(Without(events, "progress:"), expected);
        // Progress for the main file only, growing, ending at the whole size.
        const auto progress = Without(Without(Without(events, "start"), "size:"), "complete:");
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), "progress:" + mainUrl + ":" + std::to_string(archive.size()));
        for (const std::string& p : progress)
            EXPECT_EQ(p.rfind("progress:" + mainUrl + ":", 0), 0u) << p;
        const FakeFile& file = FileOf(recorder);
        ASSERT_EQ(file.bodies.size(), 2u);
        EXPECT_EQ(file.bodies[0], "hash list body");
        // Compared inside EXPECT_TRUE so a mismatch does not print two 307200-byte strings.
        EXPECT_TRUE(file.bodies[1] == archive);
    }
}

TEST_F(DownloadSessionTest, BodyInThreePiecesRaisesProgressForEach) {
    ManualServer server;
    const std::string url = server.Url("/engine.7z");
    Recorder& recorder = StartSession({{url, 3}});
    const auto fd = server.AcceptRequest();
    ASSERT_GE(fd, 0);
    // Bytes 0 to 255, each value once, so pieces delivered out of order or twice would change the
    // body.
    std::string body(256, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i);
    // Each piece is sent only once the previous one was seen.
    ManualServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 256\r\n\r\n" + body.substr(0, 100));
    ASSERT_TRUE(recorder.WaitFor("progress:" + url + ":100"));
    ManualServer::Send(fd, body.substr(100, 100));
    ASSERT_TRUE(recorder.WaitFor("progress:" + url + ":200"));
    ManualServer::Send(fd, body.substr(200));
    ASSERT_TRUE(recorder.WaitFor("complete:"));
    // Exactly one size event, before the first progress, and progress reported after each of the
    // three pieces.
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{
                                     "start",
                                     "size:" + url + ":256",
                                     "progress:" + url + ":100",
                                     "progress:" + url + ":200",
                                     "progress:" + url + ":256",
                                     "complete:" + url + ":3:0:256",
                                 }));
    EXPECT_EQ(FileOf(recorder).bodies, std::vector<std::string>{body});
}

TEST_F(DownloadSessionTest, FailuresAreReportedOnceWithTheirCode) {
    tvxtest::ScriptedHttpServer server;
    ASSERT_TRUE(server.Started());
    server.On("/not-found", HttpScript::Respond(404, "missing"));
    server.On("/no-length", HttpScript::RespondWithoutLength(200, "body"));
    server.On("/zero-length", HttpScript::Respond(200, ""));
    server.AddRedirectLoop("/loop");
    server.On("/empty-location", HttpScript::Redirect(302, ""));
    server.On("/ftp-target", HttpScript::Redirect(303, "ftp://127.0.0.1/x"));
    server.On("/close-first", HttpScript::CloseBeforeHeader());
    server.On("/close-inside-body",
              HttpScript().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b"));
    // Update files past the cap, and a body of no known length that never
    // ends, are refused at the header: nothing of them is buffered.
    server.On("/past-cap", HttpScript::StallAfterHeader(CDownloadSession::kMaxBodyBytes + 1));
    server.On(
        "/endless",
        HttpScript().Send(HttpScript::StatusLine(200) + "\r\n" + std::string(4096, 'x')).Stall());
    // The probe's port is taken and then closed when the block ends, so connecting to it is
    // refused.
    uint16_t closedPort = 0;
    {
        ManualServer probe;  // a port that refuses once the probe is gone
        closedPort = probe.Port();
    }
    struct Case {
        std::string url;
        std::vector<int32_t> codes;  // any of these
    };
    // Every case is a kind-3 URL that must end in one error and deliver no body.
    const Case cases[] = {
        {server.Url("/not-found"), {kSessionBadResponse}},
        {server.Url("/no-length"), {kSessionBadResponse}},
        {server.Url("/zero-length"), {kSessionBadResponse}},
        {server.Url("/loop"), {kSessionBadResponse}},
        {server.Url("/empty-location"), {kSessionBadResponse}},
        {server.Url("/ftp-target"), {kSessionBadResponse}},
        {server.Url("/past-cap"), {kSessionBadResponse}},
        {server.Url("/endless"), {kSessionBadResponse}},
        {server.Url("/close-first"), {kSessionClosed}},
        {server.Url("/close-inside-body"), {kSessionClosed}},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/x",
         {kSessionConnectFailed, kSessionHostUnreachable}},
        {"ftp://127.0.0.1/file", {kSessionHostUnreachable}},
        {"http://", {kSessionHostUnreachable}},
    };
    std::vector<Recorder*> recorders;
    // Ids 100 upward, one per case, so an event routed to the wrong session shows as "wrong id".
    uint32_t id = 100;
    // All sessions are started before any is waited on, so the cases run side by side on the
    // worker.
    for (const Case& c : cases)
        recorders.push_back(&StartSession({{c.url, 3}}, id++));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].url);
        ASSERT_TRUE(recorders[i]->WaitForEnd());
    }
    tvxtest::RunOnWorker([] {});
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].url);
        // Once start, size and progress events are removed, exactly one event must remain. A
        // second error or an extra completion makes the count 2.
        const auto ended =
            Without(Without(Without(recorders[i]->Events(), "start"), "size:"), "progress:");
        ASSERT_EQ(ended.size(), 1u);
        bool known = false;
        for (int32_t code : cases[i].codes)
            known = known || ended[0] == "error:" + std::to_string(code);
        EXPECT_TRUE(known) << ended[0];
        EXPECT_TRUE(FileOf(*recorders[i]).bodies.empty());
    }
    // IsBusy is read on the worker, where the sessions live. busy starts true, so a session that
    // is not found also fails the check.
    for (Recorder* r : recorders) {
        bool busy = true;
        tvxtest::RunOnWorker([&] {
            for (auto& s : sessions_) {
                if (&s->recorder == r)
                    busy = s->session.IsBusy();
            }
        });
        EXPECT_FALSE(busy);
    }
}

TEST_F(DownloadSessionTest, RedirectsAreFollowedAndDeliveredUnderTheRecordsUrls) {
    tvxtest::ScriptedHttpServer server;
    ASSERT_TRUE(server.Started());
    // A relative target, then an absolute one; a scheme-relative one for the main file.
    server.On("/list/hash", HttpScript::Redirect(302, "../store/h1"));
    server.On("/store/h1", HttpScript::Redirect(303, server.Url("/store/h2")));
    server.On("/store/h2", HttpScript::Respond(200, "hash"));
    server.On("/main.zip",
              HttpScript::Redirect(302, "//127.0.0.1:" + std::to_string(server.Port()) + "/m"));
    server.On("/m", HttpScript::Respond(200, "main body"));
    const std::string hash = server.Url("/list/hash");
    const std::string main = server.Url("/main.zip");
    Recorder& recorder = StartSession({{hash, 1}, {main, 3}});
    ASSERT_TRUE(recorder.WaitForEnd());
    // Events carry the record's own URLs, never the redirect targets. The size is 9, the length of
    // "main body".
    EXPECT_EQ(Without(recorder.Events(), "progress:"),
              (std::vector<std::string>{"start", "start", "size:" + main + ":9",
                                        "complete:" + main + ":3:0:9"}));
    EXPECT_EQ(FileOf(recorder).bodies, (std::vector<std::string>{"hash", "main body"}));
    // Five requests: /list/hash, /store/h1, /store/h2, /main.zip and /m.
    EXPECT_EQ(server.Requests().size(), 5u);
}

TEST_F(DownloadSessionTest, StartingAgainClosesTheRunningRequest) {
    ManualServer server;
    const std::string url = server.Url("/again");
    Recorder& recorder = StartSession({{url, 3}});
    const auto first = server.AcceptRequest();
    ASSERT_GE(first, 0);
    ASSERT_TRUE(recorder.WaitFor("start"));
    // The session just started is the last in sessions_; the second Start reports a second "start"
    // and opens a new connection.
    tvxtest::RunOnWorker([this] { sessions_.back()->session.Start(); });
    // The first request's connection must be closed by the session before the second one is
    // accepted.
    EXPECT_TRUE(ManualServer::PeerClosed(first));
    const auto second = server.AcceptRequest();
    ASSERT_GE(second, 0);
    ManualServer::Send(second, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    ASSERT_TRUE(recorder.WaitFor("complete:"));
    // The first connection's end reports nothing into the second request.
    EXPECT_EQ(Without(recorder.Events(), "progress:"),
              (std::vector<std::string>{"start", "start", "size:" + url + ":2",
                                        "complete:" + url + ":3:0:2"}));
}

}  // namespace
