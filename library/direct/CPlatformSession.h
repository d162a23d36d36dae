#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/common/DeferredCall.h"
#include "library/common/RedirectRule.h"
#include "library/direct/IPlatFormSessionEventListener.h"
#include "library/direct/ReportRecord.h"
#include "library/common/RetryPolicy.h"
#include "library/jobcore/FileEntry.h"
#include "library/sessions/HttpRequest.h"
#include "util/Sha256.h"
#include "platform/Directory.h"
#include "platform/FileHandle.h"
#include "ostra/norvikqos/core/cpCQoSContext.h"
#include "ostra/norvikqos/http/qvIHttpClientExLayer.h"
#include "ostra/norvikqos/object/qvSmartPtr.h"

class CJob;

// Downloads a job's files one after another over HTTP, straight into their
// files under the job's folder: each received chunk is written as the HTTP
// layer hands it over and consumed, so nothing of a body is held beyond the
// connection's receive buffer.
//
// Files are made and written through a handle of the job's folder: a name
// another user put into the folder (a link to one of the user's files) is
// replaced, never written through.
//
// Per file it walks the file's mirror URLs (the URL text split at "|"), makes
// up to kAttemptsPerUrl attempts per URL, follows 302 and 303, and takes 416
// as complete. A redirect target gets attempts of its own; a redirect chain
// that reaches kMaxRedirects, or whose target is missing or cannot be opened,
// is one failed attempt on the mirror it started from, so that a broken mirror
// always gives way to the next one. Every attempt creates the
// target file anew and asks for "bytes=0-". The connection's receive rate is
// capped by the own-budget receive action: kFastReceiveLimit, or
// kSlowReceiveLimit in job mode 0.
//
// A signed file is bounded by its signed size: a response that announces
// another length is a failed attempt before any of its body is taken, and a
// body that runs past the size (without a length, or longer than it said) is
// cut there: nothing past it is written, the connection is dropped and the
// attempt fails.
//
// A file with an expected digest (signed metadata) is hashed as it is written
// and completes only when its size and SHA-256 match; otherwise it is deleted
// and downloaded once more from its first mirror, and a second mismatch fails
// it (OnSessionError, so the job gets message 517 and never completes).
//
// The work runs as a loop over explicit steps (Step, below). The HTTP layer's
// callbacks only take in what the attempt delivered, end the attempt and name
// the next step; the loop runs that step from a deferred call on a later turn
// of the worker's loop. So a new attempt, the next file and every report
// but progress and path creation start outside the callback of the attempt
// before: the layer is never re-entered from inside its own call.
//
// Use (direct downloader, on the worker thread under the engine lock):
//   session.SetListener(this, context);
//   session.SetJobMode(job.Mode());
//   session.StartFiles(job);
//   ... GetWrittenBytes() and CurrentEntry() on OnSessionProgress;
//   ExportReportRecords(nullptr, 0) for the count, then into count records;
//   SetListener(nullptr, nullptr), then delete.
// After OnSessionComplete, OnSessionError or OnSessionMessage the session is
// idle until it is deleted. Deleting it detaches and releases its connection
// (through the deferred-release collector) and closes its file.
class CPlatformSession final : public nwIHttpClientExEventListener {
  public:
    static constexpr int32_t kAttemptsPerUrl = retry::kAttemptsPerUrl;
    static constexpr int32_t kMaxRedirects = retry::kMaxRedirects;
    static constexpr int32_t kTimeoutSeconds = retry::kTimeoutSeconds;  // connect and receive
    static constexpr int32_t kInitialActionType = 5;
    static constexpr int32_t kReceiveActionType = 6;
    static constexpr uint32_t kFastReceiveLimit = 104857600;  // bytes per second
    static constexpr uint32_t kSlowReceiveLimit = 393216;     // job mode 0

    CPlatformSession() = default;
    virtual ~CPlatformSession();
    CPlatformSession(const CPlatformSession&) = delete;
    CPlatformSession& operator=(const CPlatformSession&) = delete;

    // listener is not owned; context is passed back with every call.
    void SetListener(IPlatFormSessionEventListener* listener, void* context);
    // The job's mode: 0 selects the slow receive limit; anything else the fast.
    void SetJobMode(int32_t mode) { jobMode_ = mode; }
    // Copies every entry that has a URL text and a folder (byte counts
    // cleared) and starts the first. False, with no listener call, when no
    // entry qualifies or the session has been started before. A first file
    // that fails at once (its file cannot be made, every URL refused) raises
    // OnSessionError from inside this call.
    bool StartFiles(const std::vector<FileEntry>& files);
    bool StartFiles(const CJob& job);

    // Bytes written into the job's files and still there: an attempt that is
    // retried takes its bytes back out when its file is created anew.
    int64_t GetWrittenBytes() const { return writtenBytes_; }
    // The file being downloaded (its receivedBytes are the bytes written into
    // the file, its size the length the server announced), or nullptr.
    const FileEntry* CurrentEntry() const { return current_; }
    int32_t CurrentIndex() const { return entryIndex_; }

    // Fills up to capacity records, one per file that received bytes, in job
    // order: job name, URL text and every byte received for the file over all
    // its attempts. Returns the number of such files whatever capacity is, so
    // a first call with (nullptr, 0) gives the count.
    size_t ExportReportRecords(ReportRecord* records, size_t capacity) const;

    // The current attempt's connection context (tests look at its action).
    cpCQoSContext* Connection() const { return request_.Context(); }

    // nwIHttpClientExEventListener
    void OnConnect(uint32_t) override {}
    void OnResponseHeader(uint32_t context) override;
    int32_t OnReceiveData(uint32_t context, const uint8_t* data, uint32_t length) override;
    void OnReceiveComplete(uint32_t context) override;
    void OnSendComplete(uint32_t) override {}
    void OnClose(uint32_t context) override;
    void OnConnectTimeout(uint32_t context) override;
    void OnReceiveTimeout(uint32_t context) override;
    void OnHostUnreachable(uint32_t) override {}

  private:
    // What the loop does next. kAwaitLayer waits for the running request's
    // callbacks; kNotStarted and kFinished are at rest; every other step is
    // run by the loop.
    enum class Step : uint8_t {
        kNotStarted,
        kStartAttempt,       // make the target file and send the request
        kAwaitLayer,         // a request runs; its callbacks name the next step
        kAttemptFailed,      // closed, timed out or cut off: next attempt or mirror
        kAttemptRefused,     // the URL was refused before anything was sent
        kRedirect,           // a 302 or 303 came: follow it or give the chain up
        kFileReceived,       // the whole body is in the file: verify, then next file
        kWriteFailed,        // the file could not be written: reported, then at rest
        kFinished,           // complete or failed; nothing more happens
    };

    // The one place the next step is set; checks the transition is one the
    // loop knows.
    void SetNext(Step next);
    // Runs steps until one waits for the layer or the session is at rest.
    void RunLoop();
    // From a layer callback: the attempt is over; the loop continues from a
    // deferred call, never inside the callback.
    void EndAttempt(Step next);
    static void OnLoopTimer(void* self);
    bool AwaitingLayer() const { return next_ == Step::kAwaitLayer; }

    // The loop's steps.
    void DoStartAttempt();
    void DoAttemptFailed();
    void DoAttemptRefused();
    void DoRedirect();
    void DoFileReceived();
    void DoWriteFailed();

    void SetUpUrls();
    [[nodiscard]] bool OpenTargetFile();
    void CloseFile();
    // False when the URL was refused before anything was sent.
    [[nodiscard]] bool StartRequest();
    // Detaches from the connection and defers its release; close first when
    // it is still open.
    void ReleaseConnection(bool close);
    void CloseConnection();
    // The body is complete (from a callback): the file and connection are let
    // go, and the loop verifies and moves on.
    void ReceivedFile();
    // After a failed attempt: true when another attempt is due (on the same
    // URL or the next); false when the file has failed (reported).
    [[nodiscard]] bool AdvanceAfterFailure();
    // A redirect chain was given up: back to the mirror it started from, with
    // the chain counted as one failed attempt there. Same result as above.
    [[nodiscard]] bool AbandonRedirect();
    // A signed file whose bytes do not match: deleted, and fetched once more
    // (true) or failed (false, reported).
    [[nodiscard]] bool RejectUnverifiedFile();
    void Fail();

    FileEntry* current_ = nullptr;
    HttpRequest request_;
    int32_t entryIndex_ = 0;
    int32_t jobMode_ = 1;
    int64_t writtenBytes_ = 0;
    // The current file's folder and the file itself.
    platform::Directory folder_;
    platform::FileHandle file_;
    // The current file's mirrors and the attempts on the one being asked.
    MirrorAttempts mirrors_;
    // Redirects followed since the current mirror URL was last asked, and the
    // attempts that mirror URL had when the chain left it.
    int32_t redirects_ = 0;
    int32_t mirrorAttempts_ = 0;
    // The receive budget the last connection left, and the second it was left in.
    struct Carry {
        bool valid = false;
        uint32_t second = 0;
        uint32_t left = 0;
    };
    Carry carry_;
    Step next_ = Step::kNotStarted;
    // The redirect answer the kRedirect step acts on.
    RedirectDecision redirect_;
    // Runs the loop after a callback has ended an attempt.
    DeferredCall loop_;
    std::string currentUrl_;
    // The current attempt's bytes, hashed as they are written, so that a
    // signed file is verified without being read again.
    CSha256 hash_;
    std::string currentPath_;
    std::vector<FileEntry> entries_;
    // Every byte received per entry over all attempts, for the reports.
    std::vector<int64_t> reportBytes_;
    IPlatFormSessionEventListener* listener_ = nullptr;
    void* listenerContext_ = nullptr;
};
