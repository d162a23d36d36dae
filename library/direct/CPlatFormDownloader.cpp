/*
 * Runs one direct download per job. Begin makes a context with a fresh id and starts its size
 * checker. OnSizeCheckComplete keeps the totals and starts a session over the job's files. Every
 * checker and session callback finds its context by token through Known and becomes a job event, a
 * status or a message. End or session completion sends the context's records to the reporter.
 * Contexts taken out inside one of their own callbacks are parked and freed at the next Begin,
 * End, Tick or destruction.
 */
#include "library/direct/CPlatFormDownloader.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "library/common/Log.h"
#include "library/direct/CPlatformFileSizeChecker.h"
#include "library/direct/CPlatformReporter.h"
#include "library/direct/CPlatformSession.h"
#include "library/direct/ReportRecord.h"
#include "library/jobcore/CJob.h"
#include "platform/Clock.h"
#include "platform/NetworkState.h"

namespace {

// Whole seconds from the platform clock; both startSeconds and the elapsed time of a status come
// from here.
int64_t NowSeconds() {
    return platform::Clock().Now().seconds;
}

// Truncating integer percent, 0 when either count is zero or negative: done 250 of total 1000
// gives 25, 999 of 1000 gives 99.
int32_t PercentOf(int64_t done, int64_t total) {
    if (total <= 0 || done <= 0)
        return 0;
    return static_cast<int32_t>(done * 100 / total);
}

}  // namespace

CPlatFormDownloader::DownloadContext::~DownloadContext() {
    // Detach before deleting, so that nothing calls back into a context that goes.
    if (checker)
        checker->SetListener(nullptr, 0);
    if (session)
        session->SetListener(nullptr, nullptr);
    checker.reset();
    session.reset();
}

CPlatFormDownloader::CPlatFormDownloader(IJobDownloadEventListener* owner,
                                         qvSmartPtr<cpCMutex> lock)
    : CJobDownloader(owner, std::move(lock)), reporter_(std::make_unique<CPlatformReporter>()) {}

// Under the engine lock the live contexts go first, each detaching its checker and session in its
// own destructor, then the parked ones, then the reporter.
CPlatFormDownloader::~CPlatFormDownloader() {
    {
        std::lock_guard guard(EngineLock());
        contexts_.clear();
        FreeRetired();
        reporter_.reset();
    }
    WriteLog("[TarvoLib] CPlatFormDownloader Destroy");
}

// Linear search by job pointer; at most one context per job, since Begin refuses a job that
// already has one.
CPlatFormDownloader::DownloadContext* CPlatFormDownloader::FindContext(const CJob* job) const {
    for (const auto& context : contexts_) {
        if (context->job == job)
            return context.get();
    }
    return nullptr;
}

// Ids start at 1 because lastContextId_ is incremented before use, so token 0 never matches a
// context.
CPlatFormDownloader::DownloadContext* CPlatFormDownloader::Known(uint64_t token) const {
    if (token == 0)
        return nullptr;
    for (const auto& held : contexts_) {
        if (held->id == token)
            return held.get();
    }
    return nullptr;
}

// The session's listener context is an opaque word; it carries the id, never
// the context's address.
void* CPlatFormDownloader::SessionToken(uint64_t id) {
    // A round trip through the pointer word: id 7 becomes the pointer value 7, and
    // FromSessionToken turns it back into 7.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

uint64_t CPlatFormDownloader::FromSessionToken(const void* token) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(token));
}

// Hands ownership of a held context to the caller and removes it from contexts_; a pointer that is
// not held gives nullptr, so a second take does nothing.
std::unique_ptr<CPlatFormDownloader::DownloadContext> CPlatFormDownloader::TakeContext(
    DownloadContext* context) {
    const auto it = std::find_if(contexts_.begin(), contexts_.end(),
                                 [context](const auto& held) { return held.get() == context; });
    if (it == contexts_.end())
        return nullptr;
    std::unique_ptr<DownloadContext> taken = std::move(*it);
    contexts_.erase(it);
    return taken;
}

// Must only run when no callback of a parked context or checker is still on the stack, because it
// destroys the objects that made those callbacks.
void CPlatFormDownloader::FreeRetired() {
    retired_.clear();
    retiredCheckers_.clear();
}

// Detaching first means the parked checker and session report nothing more. The context itself
// stays alive until FreeRetired, so the object whose callback is running is not destroyed under
// it.
void CPlatFormDownloader::Retire(std::unique_ptr<DownloadContext> context) {
    if (!context)
        return;
    if (context->checker)
        context->checker->SetListener(nullptr, 0);
    if (context->session)
        context->session->SetListener(nullptr, nullptr);
    retired_.push_back(std::move(context));
}

// Returns kNotReady for a job that already has a context and kOffline while the network is marked
// down.
ResultCode CPlatFormDownloader::Begin(CJob* job) {
    if (FindContext(job))
        return tarvo::result::kNotReady;
    if (NetworkOffline())
        return tarvo::result::kOffline;
    std::lock_guard guard(EngineLock());
    FreeRetired();
    WriteLog("[TarvoLib] CPlatFormDownloader Begin");
    auto context = std::make_unique<DownloadContext>();
    context->job = job;
    context->id = ++lastContextId_;
    DownloadContext* raw = context.get();
    // The context joins contexts_ before the check starts, because a check whose sizes are all
    // known completes inside Check, and OnSizeCheckComplete must find the context through Known.
    contexts_.push_back(std::move(context));
    raw->checker = std::make_unique<CPlatformFileSizeChecker>();
    raw->checker->SetListener(this, static_cast<uintptr_t>(raw->id));
    // The check may finish (or fail) from inside Start.
    raw->checker->Check(*job);
    return tarvo::result::kSuccess;
}

void CPlatFormDownloader::End(CJob* job) {
    DownloadContext* context = FindContext(job);
    if (!context)
        return;
    std::lock_guard guard(EngineLock());
    Report(*context);
    // Destroyed at once rather than parked; its destructor detaches the checker and session before
    // freeing them.
    TakeContext(context).reset();
    FreeRetired();
}

// Acts only on a change: coming back clears the offline flag and queues kNetworkBack for the job,
// going down marks every job offline.
void CPlatFormDownloader::Tick(CJob* job) {
    FreeRetired();
    const bool up = platform::IsInternetConnected();
    if (up && NetworkOffline()) {
        SetNetworkOffline(false);
        QueueJobMessage(job, tarvo::message::kNetworkBack, nullptr);
    } else if (!up && !NetworkOffline()) {
        MarkAllOffline();
    }
}

void CPlatFormDownloader::OnSizeCheckComplete(uintptr_t token, const SizeCheckResult& result) {
    DownloadContext* context = Known(static_cast<uint64_t>(token));
    if (!context)
        return;
    WriteLog("[TarvoLib] CPlatFormDownloader FileSizeCheck Completed");
    CJob* job = context->job;
    ReportSizeKnown(job, result.entryCount, result.totalSize);
    context->total = result.totalSize;
    // Bytes already on disk before this run; ComputeJobStatus leaves them out of the speed.
    context->presentAtStart = result.totalDownloaded;
    context->fileCount = result.entryCount;
    context->startSeconds = NowSeconds();
    // The checker is done; it goes once its callback has returned.
    if (context->checker) {
        context->checker->SetListener(nullptr, 0);
        // Moved to retiredCheckers_ rather than destroyed, since this callback is still running
        // inside the checker.
        retiredCheckers_.push_back(std::move(context->checker));
    }
    context->session = std::make_unique<CPlatformSession>();
    context->session->SetListener(this, SessionToken(context->id));
    context->session->SetJobMode(job->Mode());
    // The session's callbacks may arrive from inside StartFiles, so its listener is set first.
    context->session->StartFiles(*job);
}

void CPlatFormDownloader::OnSizeCheckFailed(uintptr_t token, int32_t code, const char* url) {
    DownloadContext* context = Known(static_cast<uint64_t>(token));
    if (!context)
        return;
    // The job pointer is read before the context leaves contexts_; the context is parked because
    // the failing checker is still on the stack.
    CJob* job = context->job;
    Retire(TakeContext(context));
    FailJob(job, code, url);
}

void CPlatFormDownloader::OnSessionProgress(void* token) {
    if (DownloadContext* context = Known(FromSessionToken(token)))
        SetJobStatus(context->job, ComputeJobStatus(*context));
}

void CPlatFormDownloader::OnFileComplete(void* token, const FileEntry& entry) {
    DownloadContext* context = Known(FromSessionToken(token));
    if (!context)
        return;
    // Counts only entries the session finished; ComputeJobStatus and OnSessionComplete read this
    // counter.
    ++context->filesCompleted;
    const std::string path = entry.LocalPath();
    ReportFileDone(context->job, path.c_str(), nullptr, entry.url.c_str());
}

void CPlatFormDownloader::OnSessionComplete(void* token) {
    DownloadContext* context = Known(FromSessionToken(token));
    if (!context)
        return;
    // Read before the context is retired.
    const int32_t filesCompleted = context->session ? context->filesCompleted : 0;
    // The records are sent and the final status is set before the context is retired, so further
    // session callbacks find nothing. CompleteJob comes last.
    Report(*context);
    CJob* job = context->job;
    SetJobStatus(job, ComputeJobStatus(*context));
    Retire(TakeContext(context));
    CompleteJob(job, filesCompleted, 0);
}

void CPlatFormDownloader::OnSessionError(void* token, const char* text) {
    // The context stays held here; End takes it out and reports its bytes.
    if (DownloadContext* context = Known(FromSessionToken(token)))
        QueueJobMessage(context->job, tarvo::message::kDownloadFailed, text);
}

void CPlatFormDownloader::OnSessionMessage(void* token, int32_t code, const char* text) {
    if (DownloadContext* context = Known(FromSessionToken(token)))
        QueueJobMessage(context->job, code, text);
}

void CPlatFormDownloader::FlushReports(std::function<void()> done) {
    reporter_->Flush(std::move(done));
}

// Created files are not tracked: nothing reads such a list.
void CPlatFormDownloader::OnPathCreated(const char*, void*) {}

// Two passes: a null buffer yields the count of entries with bytes received, then a vector of that
// size is filled. Without a session, or with no bytes, nothing is sent.
void CPlatFormDownloader::Report(DownloadContext& context) {
    if (!context.session)
        return;
    const size_t count = context.session->ExportReportRecords(nullptr, 0);
    if (count == 0)
        return;
    std::vector<ReportRecord> records(count);
    context.session->ExportReportRecords(records.data(), records.size());
    reporter_->Report(static_cast<uint32_t>(records.size()), records.data());
}

JobStatus CPlatFormDownloader::ComputeJobStatus(const DownloadContext& context) const {
    JobStatus status = {};
    status.total = context.total;
    status.fileCount = context.fileCount;
    if (context.session) {
        status.downloaded = context.session->GetWrittenBytes();
        status.filesCompleted = context.filesCompleted;
    }
    status.percent = PercentOf(status.downloaded, status.total);
    status.elapsed = NowSeconds() - context.startSeconds;
    int64_t speed = 0;
    // Example: total 1000, downloaded 600, presentAtStart 200, elapsed 4 gives speed (600-200)/4 =
    // 100. Remaining is then (1000-600)/100 = 4 seconds, and percent is 60.
    if (status.elapsed > 0 && status.downloaded >= 0 && context.presentAtStart < status.downloaded)
        speed = (status.downloaded - context.presentAtStart) / status.elapsed;
    status.speed = static_cast<int32_t>(speed);
    // When the speed is 0 the divisor is 1, so remaining equals the bytes still to come.
    status.remaining = (status.total - status.downloaded) / (speed == 0 ? 1 : speed);
    if (const FileEntry* entry = context.session ? context.session->CurrentEntry() : nullptr) {
        status.currentIndex = entry->index;
        status.currentSize = entry->size;
        status.currentDone = entry->receivedBytes + entry->committedBytes;
        status.currentSpeed = status.speed;
        status.currentRemaining = status.remaining;
        status.currentPercent = PercentOf(status.currentDone, status.currentSize);
        // At most size-1 bytes are copied into the zero-initialized status, so the last byte stays
        // NUL even for a long name.
        std::strncpy(status.currentName, entry->name.c_str(), sizeof status.currentName - 1);
    }
    return status;
}
