/*
 * Routes the host's entry calls to a job table and two job downloaders, and turns notifications
 * from the downloaders, the data session and the size checker into host events. A job gets a fresh
 * handle here, is filled with files while idle, and is then given to the active downloader: the
 * engine downloader while it exists, otherwise the direct one. Holder asks both downloaders which
 * one has a job, so a stop or removal reaches only that one. When the engine is lost it is set
 * aside and freed by a deferred call, and running jobs restart on the direct downloader. Entry
 * operations hold the shared lock for their whole run; most notification handlers raise host
 * events without holding it.
 */
#include "library/jobs/CJobManager.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "library/common/DirectoryPath.h"
#include "library/common/ElevateFlag.h"
#include "library/common/Log.h"
#include "library/direct/CPlatFormDownloader.h"
#include "library/engine/CEngineDownloader.h"
#include "library/engine/EnginePathConfig.h"
#include "library/sessions/CContentLengthChecker.h"
#include "library/sessions/CDataDownloadSession.h"
#include "ostra/norvikqos/core/COstra.h"
#include "util/DebugCheck.h"

namespace {

using namespace tarvo;

// Longest update file name kept; OnUpdateFileBegin cuts longer names to this many bytes.
constexpr size_t kUpdateNameMax = 1039;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Trims ASCII white space; bytes of multi-byte characters are never white space.
std::string Trim(const char* text) {
    // Both ends move inward: for "  a b\r\n" begin stops at 'a' and end at 'b', giving "a b"; an
    // all-space text gives an empty string. text must not be null, since strlen reads it.
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && IsSpace(*begin))
        ++begin;
    while (end > begin && IsSpace(end[-1]))
        --end;
    return std::string(begin, end);
}

}  // namespace

CJobManager::CJobManager(qvSmartPtr<cpCMutex> lock, platform::EventLoop* loop)
    : lock_(std::move(lock)), loop_(loop) {
    ostra_ = std::make_unique<COstra>(lock_, loop);
}

CJobManager::~CJobManager() {
    std::lock_guard guard(*lock_);
    jobs_.clear();
    engine_.reset();
    // Cancelled before droppedEngine_ is reset, so the scheduled OnFreeDroppedEngine does not run
    // later against this manager.
    freeDroppedEngine_.Cancel();
    droppedEngine_.reset();
    direct_.reset();
    dataSession_.reset();
    sizeChecker_.reset();
    ostra_.reset();
}

ResultCode CJobManager::SetUp(HostWindow window, EventCallback callback, uintptr_t context,
                              uint8_t elevate) {
    std::lock_guard guard(*lock_);
    host_ = HostLink{window, callback, context};
    SetElevateFlag(elevate);
    // The engine downloader starts preparing the engine at once; jobs go to it
    // while it exists.
    if (loop_ && EnginePathEnabled())
        engine_ = std::make_unique<CEngineDownloader>(this, lock_, *loop_);
    // Always made, so jobs have somewhere to go once the engine is lost; it also replaces any
    // downloader installed earlier through SetDirectDownloader.
    direct_ = std::make_unique<CPlatFormDownloader>(this, lock_);
    return result::kSuccess;
}

void CJobManager::FlushReports(std::function<void()> done) {
    std::lock_guard guard(*lock_);
    // Only the direct path has a reporter; the engine reports on its own.
    if (direct_)
        direct_->FlushReports(std::move(done));
    else
        done();
}

void CJobManager::ShutdownNetwork() {
    std::lock_guard guard(*lock_);
    if (ostra_)
        ostra_->Stop();
}

void CJobManager::SetDirectDownloader(std::unique_ptr<CJobDownloader> downloader) {
    std::lock_guard guard(*lock_);
    direct_ = std::move(downloader);
}

// Takes no lock; every caller in this file already holds it, and the same holds for Holder and
// FindJob.
CJobDownloader* CJobManager::ActiveDownloader() const {
    if (engine_)
        return engine_.get();
    return direct_.get();
}

CJobDownloader* CJobManager::Holder(const CJob* job) const {
    const bool byEngine = engine_ && engine_->Holds(job);
    const bool byDirect = direct_ && direct_->Holds(job);
    // A job is handed from one downloader to the other, never shared: two
    // would write its status and records at once.
    TVX_DCHECK(!(byEngine && byDirect));
    if (byEngine)
        return engine_.get();
    return byDirect ? direct_.get() : nullptr;
}

// Linear scan; since NextHandle never gives out 0, FindJob(0) finds nothing.
CJob* CJobManager::FindJob(JobHandle handle) const {
    for (const auto& job : jobs_) {
        if (job->Handle() == handle)
            return job.get();
    }
    return nullptr;
}

JobHandle CJobManager::NextHandle() {
    // Handles are never reused while the process lives (short of wrapping), so
    // a stale handle cannot name a newer job.
    do {
        // Skips 0 and any handle still in use: with lastHandle_ at 4 and a job holding 5, the loop
        // passes 5 and returns 6.
        ++lastHandle_;
    } while (lastHandle_ == 0 || FindJob(lastHandle_));
    return lastHandle_;
}

void CJobManager::RaiseManagerEvent(int32_t code) const {
    // Unlike the other events, this one carries the manager's own address as its parameter.
    host_.Raise(code, reinterpret_cast<uintptr_t>(this));
}

// --- data download and size check (their sessions arrive with the network layers)

ResultCode CJobManager::DownloadData(const char* url) {
    std::lock_guard guard(*lock_);
    // Made on the first call and reused afterwards; a null or empty url is ignored by the session,
    // yet this still returns success.
    if (!dataSession_) {
        dataSession_ = std::make_unique<CDataDownloadSession>();
        dataSession_->SetListener(this);
    }
    dataSession_->Start(url);
    return result::kSuccess;
}

ResultCode CJobManager::GetDataSize(int64_t* size) {
    std::lock_guard guard(*lock_);
    if (!dataSession_)
        return result::kNotReady;
    // Returns success even when the session does not know the size yet; *size is then left as the
    // caller set it.
    int64_t known = 0;
    if (dataSession_->GetDataSize(&known) == result::kSuccess && size)
        *size = known;
    return result::kSuccess;
}

ResultCode CJobManager::GetData(DataBuffer* buffer) {
    std::lock_guard guard(*lock_);
    return dataSession_ ? dataSession_->GetData(buffer) : result::kNotReady;
}

ResultCode CJobManager::AddSizeCheckUrl(const char* url) {
    std::lock_guard guard(*lock_);
    // Made lazily, so StartSizeCheck before any AddSizeCheckUrl returns kNotReady.
    if (!sizeChecker_) {
        sizeChecker_ = std::make_unique<CContentLengthChecker>();
        sizeChecker_->SetListener(this);
    }
    return sizeChecker_->AddUrl(url);
}

ResultCode CJobManager::StartSizeCheck() {
    std::lock_guard guard(*lock_);
    if (!sizeChecker_) {
        TraceDiagnostic("[TarvoLib_D] 0x0003");
        return result::kNotReady;
    }
    sizeChecker_->Start();
    return result::kSuccess;
}

ResultCode CJobManager::GetTotalSize(int64_t* size) {
    std::lock_guard guard(*lock_);
    // Without a checker this still succeeds and leaves *size untouched.
    if (sizeChecker_ && size)
        *size = sizeChecker_->Total();
    return result::kSuccess;
}

// --- jobs

ResultCode CJobManager::CreateJob(JobHandle* handle, const char* kind, const char* name) {
    if (!handle)
        return result::kNotReady;
    std::lock_guard guard(*lock_);
    // *handle is read as well as written: if it already names a live job, creation is refused, so
    // a caller passes 0 or a stale handle.
    if (FindJob(*handle))
        return result::kNotReady;
    auto job = std::make_unique<CJob>(NextHandle(), nextSerial_++, kind, name, host_);
    *handle = job->Handle();
    jobs_.push_back(std::move(job));
    return result::kSuccess;
}

ResultCode CJobManager::RemoveJob(JobHandle handle) {
    std::lock_guard guard(*lock_);
    const auto it = std::find_if(jobs_.begin(), jobs_.end(),
                                 [handle](const auto& job) { return job->Handle() == handle; });
    if (it == jobs_.end())
        return result::kNotReady;
    // Moved out of the table before it is stopped, so FindJob no longer finds it, while the
    // unique_ptr keeps it alive until the holder has let it go; the stop result is ignored.
    std::unique_ptr<CJob> job = std::move(*it);
    jobs_.erase(it);
    // The job goes either way; a downloader that held it must not keep it.
    if (CJobDownloader* holder = Holder(job.get()))
        static_cast<void>(holder->StopJob(job.get()));
    TVX_DCHECK(!Holder(job.get()));
    return result::kSuccess;
}

ResultCode CJobManager::AddFile(JobHandle handle, const char* url, const char* folder,
                                const char* fileName, int64_t size, int32_t optionA,
                                int32_t optionB) {
    // The size must be positive or -1; 0 and anything below -1 are refused before the lock is
    // taken.
    if (size < -1 || size == 0)
        return result::kInvalidSize;
    std::lock_guard guard(*lock_);
    CJob* job = FindJob(handle);
    if (!job)
        return result::kNotReady;
    // Checked before the job's state and the url, so a bad folder raises the download-path event
    // even for a running job.
    if (!folder || !EnsureDirectoryPath(folder)) {
        OnPathAccessFailed(2);
        return result::kMissingFolder;
    }
    if (job->State() != JobState::Idle)
        return result::kNotReady;
    if (!url || !*url)
        return result::kMissingUrl;

    const std::string trimmedUrl = Trim(url);
    std::string name;
    if (fileName && *fileName) {
        name = fileName;
    } else {
        const size_t slash = trimmedUrl.rfind('/');
        name = slash == std::string::npos ? trimmedUrl : trimmedUrl.substr(slash + 1);
    }
    const std::string normalised = NormaliseFolder(folder);
    // Each added file overwrites this, so the job keeps the folder of the latest file, cut to 259
    // characters.
    job->downloadFolder_ = normalised.substr(0, 259);
    // The same normalised folder plus name is refused, so one job cannot list a target path twice.
    if (job->FindFile(normalised + name))
        return result::kNotReady;

    auto entry = std::make_unique<FileEntry>();
    // The count before adding, so files are numbered 0, 1, 2… in the order added.
    entry->index = static_cast<int32_t>(job->FileCount());
    entry->url = trimmedUrl;
    entry->folder = normalised;
    entry->name = name;
    // Copies at most one byte less than the field, leaving its last byte for the terminator.
    std::strncpy(entry->jobName, job->Name(), sizeof entry->jobName - 1);
    entry->size = size;
    entry->optionA = optionA;
    entry->optionB = optionB;
    job->AddFile(std::move(entry));
    return result::kSuccess;
}

ResultCode CJobManager::SetFileDigest(JobHandle handle, const char* url, const char* sha256Hex,
                                      int64_t size) {
    // Unlike AddFile, a size of 0 is accepted here.
    if (size < 0)
        return result::kInvalidSize;
    const std::optional<Sha256Digest> digest =
        ParseSha256Hex(sha256Hex ? std::string_view(sha256Hex) : std::string_view());
    if (!url || !digest)
        return result::kNotReady;
    std::lock_guard guard(*lock_);
    CJob* job = FindJob(handle);
    if (!job || job->State() != JobState::Idle)
        return result::kNotReady;
    const std::string trimmedUrl = Trim(url);
    bool found = false;
    // Every file with this URL gets the digest, not just the first; success needs at least one
    // match.
    for (size_t i = 0; i < job->FileCount(); ++i) {
        FileEntry& file = job->File(i);
        if (file.url != trimmedUrl)
            continue;
        file.expected = FileDigest{*digest, size};
        found = true;
    }
    return found ? result::kSuccess : result::kNotReady;
}

ResultCode CJobManager::StartJob(JobHandle handle, uint8_t mode) {
    std::lock_guard guard(*lock_);
    CJob* job = FindJob(handle);
    // A job without files cannot start; the mode is set only once every check has passed.
    if (!job || job->FileCount() == 0)
        return result::kNotReady;
    CJobDownloader* downloader = ActiveDownloader();
    if (!downloader)
        return result::kNotReady;
    // A job the engine handed to the direct path is still held there; the
    // engine must not take it up as well.
    if (Holder(job))
        return result::kJobHeld;
    job->SetMode(mode);
    return downloader->StartJob(job);
}

ResultCode CJobManager::StopJob(JobHandle handle) {
    std::lock_guard guard(*lock_);
    CJob* job = FindJob(handle);
    if (!job)
        return result::kNotReady;
    CJobDownloader* holder = Holder(job);
    // Only the downloader that holds the job can stop it; a job nobody holds gives kNotReady.
    return holder ? holder->StopJob(job) : result::kNotReady;
}

ResultCode CJobManager::SetJobFlag(JobHandle handle) {
    std::lock_guard guard(*lock_);
    CJob* job = FindJob(handle);
    if (!job)
        return result::kNotReady;
    job->SetFlag();
    return result::kSuccess;
}

ResultCode CJobManager::AnswerResume(JobHandle handle, uint8_t resume, uint8_t remember) {
    std::lock_guard guard(*lock_);
    CJob* job = FindJob(handle);
    CJobDownloader* downloader = ActiveDownloader();
    if (!job || !downloader)
        return result::kNotReady;
    // Goes to the active downloader, not to the holder.
    return downloader->AnswerResume(job, resume, remember);
}

ResultCode CJobManager::SetEngineText(const char* text) {
    std::lock_guard guard(*lock_);
    if (engine_)
        engine_->SetEngineText(text);
    return result::kSuccess;
}

// --- job records

ResultCode CJobManager::GetJobProgress(JobHandle handle, JobStatus* status) {
    std::lock_guard guard(*lock_);
    CJob* job = FindJob(handle);
    if (!job || !status)
        return result::kNotReady;
    *status = job->Status();
    return result::kSuccess;
}

ResultCode CJobManager::GetRemainingSize(JobHandle handle, int64_t* size) {
    if (!size)
        return result::kNotReady;
    std::lock_guard guard(*lock_);
    JobStatus status = {};
    // An unknown handle leaves status zeroed and falls through to the size check's total.
    if (CJob* job = FindJob(handle))
        status = job->Status();
    if (status.total != 0) {
        *size = status.total - status.downloaded;
        return result::kSuccess;
    }
    // Before a job knows its size, the host's size check stands in for it.
    if (!sizeChecker_)
        return result::kNotReady;
    *size = sizeChecker_->Total();
    return result::kSuccess;
}

ResultCode CJobManager::GetJobSize(JobHandle handle, JobSizeRecord* record) {
    std::lock_guard guard(*lock_);
    CJob* job = FindJob(handle);
    if (!job || !record)
        return result::kNotReady;
    // The record is taken, so each one is handed out once; with none pending the caller's record
    // is untouched and the call still succeeds.
    if (auto pending = job->TakeSizeRecord())
        *record = *pending;
    return result::kSuccess;
}

ResultCode CJobManager::GetJobResult(JobHandle handle, JobResultRecord* record) {
    std::lock_guard guard(*lock_);
    CJob* job = FindJob(handle);
    if (!job || !record)
        return result::kNotReady;
    if (auto pending = job->TakeResultRecord())
        *record = *pending;
    return result::kSuccess;
}

ResultCode CJobManager::GetCompletedFile(JobHandle handle, CompletedFileRecord* record) {
    std::lock_guard guard(*lock_);
    CJob* job = FindJob(handle);
    if (!job || !record)
        return result::kNotReady;
    if (auto pending = job->TakeCompletedFile())
        *record = *pending;
    return result::kSuccess;
}

ResultCode CJobManager::GetJobMessageLength(JobHandle handle, int32_t* length) {
    std::lock_guard guard(*lock_);
    CJob* job = FindJob(handle);
    if (!job || !length)
        return result::kNotReady;
    *length = job->PeekMessageLength();
    return result::kSuccess;
}

ResultCode CJobManager::GetJobMessage(JobHandle handle, JobMessage* message) {
    std::lock_guard guard(*lock_);
    CJob* job = FindJob(handle);
    if (!job || !message)
        return result::kNotReady;
    int32_t code = 0;
    std::string text;
    bool hasText = false;
    // The last argument tells the job whether the caller supplied a text buffer; with no message
    // waiting, code reads kSuccess.
    if (!job->TakeMessage(code, text, hasText, message->text != nullptr)) {
        message->code = result::kSuccess;
        return result::kSuccess;
    }
    message->code = code;
    if (hasText && message->text)
        std::memcpy(message->text, text.c_str(), text.size() + 1);
    return result::kSuccess;
}

// --- listener operations (worker thread)

void CJobManager::OnUpdateFileBegin(const char* name, int64_t size) {
    {
        std::lock_guard guard(*lock_);
        updateFileName_ = std::string(name ? name : "").substr(0, kUpdateNameMax);
        updateFileSize_ = size;
        updateBytes_ = 0;
    }
    // Raised after the lock is released, so the host's callback does not run under the engine
    // lock.
    host_.Raise(event::kUpdateFile, 0);
}

void CJobManager::OnUpdateFileProgress(int64_t bytes) {
    {
        std::lock_guard guard(*lock_);
        updateBytes_ = bytes;
    }
    host_.Raise(event::kUpdateProgress, 0);
}

void CJobManager::OnEngineReady() {
    host_.Raise(event::kEngineReady, 0);
}

void CJobManager::OnEngineFailed() {
    host_.Raise(event::kEngineFailed, 0);
}

void CJobManager::OnEngineLost() {
    std::lock_guard guard(*lock_);
    if (engine_) {
        engine_->Abandon();
        TVX_DCHECK(engine_->HeldCount() == 0);
        // Moved aside rather than reset, so the downloader survives the report it may be inside;
        // engine_ is now null, and ActiveDownloader returns the direct one from here on.
        droppedEngine_ = std::move(engine_);
        // Without a timer it stays, quiet, until the manager goes.
        freeDroppedEngine_.Schedule(0, &OnFreeDroppedEngine, this);
    }
    if (!direct_)
        return;
    for (const auto& job : jobs_) {
        // One the direct path already holds answers 515 and runs on.
        if (job->State() == JobState::Running)
            static_cast<void>(direct_->StartJob(job.get()));
    }
}

// Static so it can be passed as a plain callback; self is the manager given to Schedule.
void CJobManager::OnFreeDroppedEngine(void* self) {
    auto* manager = static_cast<CJobManager*>(self);
    std::lock_guard guard(*manager->lock_);
    manager->droppedEngine_.reset();
}

void CJobManager::OnJobFallback(CJob* job) {
    std::lock_guard guard(*lock_);
    // The job may have been removed since the engine let it go; only a job still in the table is
    // restarted on the direct path, and the start result is ignored.
    const bool known = std::any_of(jobs_.begin(), jobs_.end(),
                                   [job](const auto& held) { return held.get() == job; });
    // The engine let the job go before asking. A refused start leaves the job
    // idle, for the host to start again.
    TVX_DCHECK(!known || !engine_ || !engine_->Holds(job));
    if (known && direct_)
        static_cast<void>(direct_->StartJob(job));
}

void CJobManager::OnPathAccessFailed(int32_t kind) {
    int32_t code = 0;
    const char* line = nullptr;
    // Kind 1 is the engine path and 2 the download path; any other kind does nothing.
    if (kind == 1) {
        code = event::kEnginePathFailed;
        line = "[TarvoLib] engine path access failed";
    } else if (kind == 2) {
        code = event::kDownloadPathFailed;
        line = "[TarvoLib] download path access failed";
    } else {
        return;
    }
    // The log line is written only when the host gave a window; the event is raised either way.
    if (host_.window)
        WriteLog(line);
    RaiseManagerEvent(code);
}

void CJobManager::OnEngineState(int32_t value) {
    engineState_ = value;
    // Value 7 gives kind 1 and value 0 gives kind 2; no lock is taken for either field.
    engineStateKind_ = value != 0 ? 1 : 2;
    host_.Raise(event::kEngineState, 0);
}

void CJobManager::OnDataComplete(const void*, int64_t) {
    // The data pointer and size are ignored; the host reads the body through GetData.
    host_.Raise(event::kDataComplete, 0);
}

void CJobManager::OnDataFailed(int32_t) {
    host_.Raise(event::kDataFailed, 0);
}

void CJobManager::OnDataTick() {
    host_.Raise(event::kDataTick, 0);
}

void CJobManager::OnCheckComplete() {
    host_.Raise(event::kSizeCheckComplete, 0);
}

void CJobManager::OnCheckFailed(int kind) {
    // Kind 1 traces the first line and any other kind the second; the host event is the same.
    TraceDiagnostic(kind == 1 ? "[TarvoLib_D] File Size Check Failed. 0x0011"
                              : "[TarvoLib_D] File Size Check Failed. 0x0012");
    host_.Raise(event::kSizeCheckFailed, 0);
}
