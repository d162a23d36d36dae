/*
 * Keeps the list of jobs a downloader holds and drives a one-second tick timer. StartJob starts
 * the timer, and StopTickTimerIfIdle drops it once nothing is held. The public entry points take
 * the engine lock and then call the derived Begin, End or Answer. The protected helpers check
 * Holds first, so once a job has been released its status, size, file and message reports go
 * nowhere.
 */
#include "library/jobcore/CJobDownloader.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "library/common/Log.h"
#include "library/jobcore/CJob.h"

CJobDownloader::CJobDownloader(IJobDownloadEventListener* owner, qvSmartPtr<cpCMutex> lock)
    : owner_(owner), lock_(std::move(lock)) {
    ResetLogFile();
    WriteLogFormat("[TarvoLib] Launch(%s)", kLibraryVersion);
}

CJobDownloader::~CJobDownloader() {
    if (tickTimer_)
        // A timer's stop cannot fail.
        static_cast<void>(tickTimer_->Stop());
}

bool CJobDownloader::Holds(const CJob* job) const {
    return std::find(held_.begin(), held_.end(), job) != held_.end();
}

bool CJobDownloader::Release(CJob* job) {
    const auto it = std::find(held_.begin(), held_.end(), job);
    if (it == held_.end())
        return false;
    held_.erase(it);
    return true;
}

ResultCode CJobDownloader::StartJob(CJob* job) {
    std::lock_guard guard(*lock_);
    if (Holds(job))
        return tarvo::result::kJobHeld;
    // A new start clears an earlier offline mark; the flag is shared by every held job.
    networkOffline_ = false;
    job->SetState(JobState::Running);
    // The job is held before Begin runs, so reports that Begin makes through the helpers are not
    // ignored.
    held_.push_back(job);
    StartTickTimer();
    const ResultCode result = Begin(job);
    if (result != tarvo::result::kSuccess) {
        // A job that did not begin is not held: a later start must not be
        // answered "already held".
        Release(job);
        job->SetState(JobState::Idle);
        StopTickTimerIfIdle();
    }
    return result;
}

ResultCode CJobDownloader::StopJob(CJob* job) {
    std::lock_guard guard(*lock_);
    // The job is released before End runs, so any report End makes through the helpers is dropped
    // for this job.
    if (!Release(job))
        return tarvo::result::kJobNotHeld;
    job->SetState(JobState::Idle);
    StopTickTimerIfIdle();
    End(job);
    return tarvo::result::kSuccess;
}

ResultCode CJobDownloader::AnswerResume(CJob* job, uint8_t resume, uint8_t remember) {
    std::lock_guard guard(*lock_);
    if (!Holds(job))
        return tarvo::result::kJobNotHeld;
    return Answer(job, resume, remember);
}

void CJobDownloader::StartTickTimer() {
    if (tickTimer_)
        return;
    // If the timer cannot be made or started, tickTimer_ stays empty, no tick runs and the next
    // StartJob tries again.
    if (!tickTimer_.CreateInstance(qvClassId::kTimer))
        return;
    if (qv::Failed(tickTimer_->Start(kTickMs, qvWeakPtr<CJobDownloader>(this), &CJobDownloader::RunTick, 0,
                                     qvSmartPtr<>(lock_.Get()))))
        tickTimer_.Reset();
}

void CJobDownloader::StopTickTimerIfIdle() {
    if (!held_.empty() || !tickTimer_)
        return;
    // A timer's stop cannot fail.
    static_cast<void>(tickTimer_->Stop());
    tickTimer_.Reset();
}

void CJobDownloader::RunTick() {
    std::lock_guard guard(*lock_);
    // A job's tick may complete or fail it, which takes it out of held_.
    const std::vector<CJob*> jobs = held_;
    for (CJob* job : jobs) {
        // Skips a job that an earlier job's tick released.
        if (!Holds(job))
            continue;
        Tick(job);
        // No progress event goes out for a job that its own tick released.
        if (Holds(job))
            ReportProgress(job);
    }
}

void CJobDownloader::ReportProgress(CJob* job) {
    // downloaded must be above 0, so a job with no bytes yet raises nothing.
    if (job->State() == JobState::Running && job->Status().downloaded > 0)
        job->Raise(tarvo::event::kJobProgress);
}

void CJobDownloader::SetJobStatus(CJob* job, const JobStatus& status) {
    if (Holds(job))
        job->SetStatus(status);
}

void CJobDownloader::QueueJobMessage(CJob* job, int32_t code, const char* text) {
    if (!Holds(job))
        return;
    job->PushMessage(code, text);
    job->Raise(tarvo::event::kJobMessage);
}

void CJobDownloader::CompleteJob(CJob* job, int32_t valueA, int32_t valueB) {
    // The job is released first, so a second completion or a later helper call for this job does
    // nothing.
    if (!Release(job))
        return;
    // The state is still Running here, so a last progress event goes out before the completed one.
    ReportProgress(job);
    job->SetState(JobState::Completed);
    job->PutResultRecord(JobResultRecord{static_cast<int32_t>(job->FileCount()), valueA, valueB});
    job->Raise(tarvo::event::kJobCompleted);
    StopTickTimerIfIdle();
}

void CJobDownloader::FailJob(CJob* job, int32_t code, const char* text) {
    if (!Release(job))
        return;
    // The message goes out although the job is no longer held.
    job->PushMessage(code, text);
    job->Raise(tarvo::event::kJobMessage);
}

void CJobDownloader::ReportFileDone(CJob* job, const char* path, const char* detail,
                                    const char* extra) {
    if (!Holds(job) || !path)
        return;
    FileEntry* entry = job->FindFile(path);
    // A file reported twice, or a path the job does not know (matched ignoring case), produces no
    // record.
    if (!entry || entry->state == FileState::Done)
        return;
    entry->state = FileState::Done;
    CompletedFileRecord record = {};
    record.fileCount = job->Status().fileCount;
    record.sequence = job->NextCompletedSequence();
    // Example: extra null, detail empty and path "d/f.bin" give ",d/f.bin"; snprintf cuts longer
    // text to the record's buffer.
    std::snprintf(record.text, sizeof record.text, "%s,%s", extra ? extra : "",
                  detail && *detail ? detail : path);
    job->PushCompletedFile(record);
    job->Raise(tarvo::event::kFileCompleted);
}

void CJobDownloader::ReportSizeKnown(CJob* job, int32_t fileCount, int64_t total) {
    if (!Holds(job))
        return;
    // A size record goes out only while the job runs and before any byte is counted; a later size
    // report is ignored.
    if (job->State() != JobState::Running || job->Status().downloaded != 0)
        return;
    job->PutSizeRecord(JobSizeRecord{fileCount, total});
    job->Raise(tarvo::event::kJobSize);
}

void CJobDownloader::MarkAllOffline() {
    networkOffline_ = true;
    const std::vector<CJob*> jobs = held_;
    for (CJob* job : jobs)
        QueueJobMessage(job, tarvo::message::kNetworkDown, nullptr);
}

void CJobDownloader::HandBack(CJob* job) {
    // The timer stops only if the job was actually held.
    if (Release(job))
        StopTickTimerIfIdle();
}

void CJobDownloader::Abandon() {
    std::lock_guard guard(*lock_);
    held_.clear();
    StopTickTimerIfIdle();
}
