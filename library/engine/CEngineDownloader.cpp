/*
 * Runs download jobs through a separate local engine program and turns the engine's reports into
 * job events. A launcher prepares and starts the engine; when it reports ready or failed,
 * ConnectEngine opens a loopback link, and once OnEngineConnected has checked that the other end
 * runs as this user, held jobs are sent one by one. Each sent job gets a PendingEngineJob entry in
 * pending_, matched by serial and later by the engine's key, until it finishes, fails or is handed
 * back to the direct path. Signed files are verified off-thread, and the engine's finish waits for
 * them. A closed link relaunches the engine until the launch count reaches kMaxLaunches.
 */
#include "library/engine/CEngineDownloader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "library/common/ConnectionPeer.h"
#include "library/common/Log.h"
#include "library/engine/CEngineLauncher.h"
#include "library/engine/CFileVerifier.h"
#include "library/engine/EnginePathConfig.h"
#include "library/engine/EngineReportCheck.h"
#include "library/jobcore/CJob.h"
#include "library/jobcore/FileDigestCheck.h"
#include "library/jobcore/IJobDownloadEventListener.h"
#include "ostra/norvikqos/link/qvICDNLocalClientLayer.h"
#include "ostra/norvikqos/object/qvCGarbageCollector.h"
#include "platform/Clock.h"
#include "platform/NetworkState.h"
#include "platform/SocketOps.h"
#include "util/DebugCheck.h"

namespace {

using namespace tarvo;

// Begin stores this in each new entry. OnJobAccepted replaces it with the engine's key, so
// FindByKey with this value matches a job the engine has not accepted.
constexpr uint32_t kNoKey = nwCDNLocal::kNoEngineKey;
// A variable so that SetTimeout can be given its address.
constexpr int32_t kConnectTimeoutSeconds = 1;
// Bounds how many bytes of a file name OnJobProgress copies into status.currentName; a longer name
// is cut.
constexpr size_t kCurrentNameMax = 65;

// Whole seconds, used only to measure how long a link stayed up.
int64_t NowSeconds() {
    return platform::Clock().Now().seconds;
}

// Gives 0 when either value is zero or negative. Otherwise it multiplies before dividing, so done
// 250 of total 1000 gives 25, truncated toward zero.
int32_t PercentOf(int64_t done, int64_t total) {
    if (total <= 0 || done <= 0)
        return 0;
    return static_cast<int32_t>(done * 100 / total);
}

// Gives 0 once done reaches total. A speed of zero or less counts as 1 byte per second, so the
// division never divides by zero: total 1000, done 400, speed 200 gives 3.
int64_t SecondsLeft(int64_t total, int64_t done, int64_t speed) {
    if (total <= done)
        return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(total - done) /
                                static_cast<uint64_t>(speed > 0 ? speed : 1));
}

}  // namespace

CEngineDownloader::CEngineDownloader(IJobDownloadEventListener* owner, qvSmartPtr<cpCMutex> lock,
                                     platform::EventLoop& loop)
    : CJobDownloader(owner, std::move(lock)),
      loop_(loop),
      verifier_(std::make_unique<CFileVerifier>(loop, LockRef())) {
    // Launch runs under the engine lock, so the launcher begins preparing the engine at once, and
    // launchCount_ becomes 1.
    std::lock_guard guard(EngineLock());
    Launch();
}

CEngineDownloader::~CEngineDownloader() {
    {
        std::lock_guard guard(EngineLock());
        DetachLink(true);
        // The listener is cleared before the launcher is destroyed, so none of its reports can
        // reach this object while it is being torn down.
        if (launcher_)
            launcher_->SetListener(nullptr);
        launcher_.reset();
        // Cancelled because its target, retiredLaunchers_, is emptied on the next line.
        freeRetired_.Cancel();
        retiredLaunchers_.clear();
        pending_.clear();
        StopWatchdog();
    }
    WriteLog("[TarvoLib] CEngineDownloader Destroy");
}

void CEngineDownloader::Launch() {
    // Each call replaces launcher_ and counts toward kMaxLaunches in OnEngineClosed. That caller
    // retires the old launcher first, so it is not destroyed here.
    launcher_ = std::make_unique<CEngineLauncher>(this, loop_, LockRef(), UpdateManifestUrl());
    ++launchCount_;
}

// Moves the launcher aside and frees it from a call scheduled with no delay, not at once. One
// scheduled call frees every launcher retired before it runs.
void CEngineDownloader::RetireLauncher() {
    if (!launcher_)
        return;
    launcher_->SetListener(nullptr);
    retiredLaunchers_.push_back(std::move(launcher_));
    if (!freeRetired_.Pending())
        freeRetired_.Schedule(0, &OnFreeRetired, this);
}

void CEngineDownloader::OnFreeRetired(void* self) {
    static_cast<CEngineDownloader*>(self)->retiredLaunchers_.clear();
}

void CEngineDownloader::Abandon() {
    std::lock_guard guard(EngineLock());
    // From now on ConnectEngine opens no link. The pending entries are dropped without any job
    // being reported.
    abandoned_ = true;
    DetachLink(true);
    RetireLauncher();
    pending_.clear();
    StopWatchdog();
    CJobDownloader::Abandon();
}

void CEngineDownloader::SetEngineText(const char* text) {
    std::lock_guard guard(EngineLock());
    // A null text is stored as empty.
    engineText_ = text ? text : "";
    if (linkLayer_)
        linkLayer_->SendEngineText(engineText_);
}

// --- the link

void CEngineDownloader::ConnectEngine() {
    // Called from both launcher reports; a second report while a link exists or after Abandon does
    // nothing.
    if (link_ || abandoned_)
        return;
    uint32_t ip = 0;
    if (qv::Failed(platform::sock::Resolve("127.0.0.1", ip)))
        return;
    qvSmartPtr<cpCQoSContext> context;
    if (!context.CreateInstance(qvClassId::kQoSContext))
        return;
    std::lock_guard guard(EngineLock());
    if (qv::Failed(context->Initialize(1, qvWatch::kConnectFailed, nullptr)))
        return;
    qvSmartPtr<qvICDNLocalClientLayer> layer;
    if (qv::Succeeded(context->SetTimeout(qvTimeoutKind::kConnect, &kConnectTimeoutSeconds)) &&
        qv::Succeeded(context->PushLayer(qvClassId::kCDNLocalClientLayer, false)))
        layer = context->GetTopLayer().Query<qvICDNLocalClientLayer>();
    // Any failed step leaves layer empty; the context is then closed and its release left to the
    // garbage collector.
    if (!layer) {
        // Closing answers only whether anything was still open.
        static_cast<void>(context->Close());
        qvCGarbageCollector::Instance().Defer(qvSmartPtr<>(context.Get()));
        return;
    }
    // Set before Connect, so that a refusal reported from inside Connect finds a link for
    // OnEngineClosed to detach.
    link_ = context;
    linkLayer_ = layer;
    layer->SetEventListener(this, 0);
    // Queued before the connection exists, so it is the first message on the wire.
    layer->SendEngineText(engineText_);
    // A refused connect is reported from inside (OnEngineClosed, which lets
    // the link go and relaunches), so its result asks nothing more of this call.
    static_cast<void>(context->Connect(cpAddress{ip, kEnginePort}));
}

void CEngineDownloader::DetachLink(bool close) {
    if (!link_)
        return;
    // The context is moved out first, so link_ and Connected() already read empty while the
    // listener is removed and the context closed. Its release goes to the garbage collector and
    // does not happen inside this call.
    qvSmartPtr<cpCQoSContext> context = std::move(link_);
    link_.Reset();
    if (linkLayer_)
        linkLayer_->SetEventListener(nullptr, 0);
    linkLayer_.Reset();
    if (close)
        // Closing answers only whether anything was still open.
        static_cast<void>(context->Close());
    qvCGarbageCollector::Instance().Defer(qvSmartPtr<>(context.Get()));
}

// --- pending jobs

CEngineDownloader::PendingEngineJob* CEngineDownloader::FindBySerial(uint32_t serial) {
    // A linear search; the pointer stays valid while others are added or removed, because pending_
    // is a list.
    for (PendingEngineJob& p : pending_) {
        if (p.serial == serial)
            return &p;
    }
    return nullptr;
}

// A report must match both serial and key. An entry not yet accepted still holds kNoKey.
CEngineDownloader::PendingEngineJob* CEngineDownloader::FindByKey(uint32_t serial,
                                                                  uint32_t engineKey) {
    for (PendingEngineJob& p : pending_) {
        if (p.serial == serial && p.engineKey == engineKey)
            return &p;
    }
    return nullptr;
}

// Tells whether a job already has an entry, that is, whether it was sent.
CEngineDownloader::PendingEngineJob* CEngineDownloader::FindByJob(const CJob* job) {
    for (PendingEngineJob& p : pending_) {
        if (p.job == job)
            return &p;
    }
    return nullptr;
}

// Erases the entry, so any pointer to it is invalid afterward. Returns null when the serial is
// gone, so callers such as OnJobError stop there.
CJob* CEngineDownloader::TakeOut(uint32_t serial) {
    const auto it =
        std::find_if(pending_.begin(), pending_.end(),
                     [serial](const PendingEngineJob& p) { return p.serial == serial; });
    if (it == pending_.end())
        return nullptr;
    CJob* job = it->job;
    pending_.erase(it);
    // A serial names one job, and a job is sent once until it is taken out.
    TVX_DCHECK(!FindBySerial(serial));
    return job;
}

// --- watchdog

void CEngineDownloader::StartWatchdog() {
    // Does nothing while a timer exists. The timer holds a weak pointer to this and the engine
    // lock. If creating or starting it fails, watchdog_ stays empty and the next call tries again.
    if (watchdog_)
        return;
    if (!watchdog_.CreateInstance(qvClassId::kTimer) ||
        qv::Failed(watchdog_->Start(kWatchdogMs, qvWeakPtr<CEngineDownloader>(this),
                                    &CEngineDownloader::OnWatchdog, cpTimerTag::kEngineDownloader,
                                    qvSmartPtr<>(LockRef().Get()))))
        watchdog_.Reset();
}

// Called on each sign of progress from the engine, so the kWatchdogMs period counts from the
// latest one.
void CEngineDownloader::RestartWatchdog() {
    if (watchdog_)
        // A timer's restart cannot fail.
        static_cast<void>(watchdog_->Restart());
    else
        StartWatchdog();
}

void CEngineDownloader::StopWatchdog() {
    if (!watchdog_)
        return;
    // A timer's stop cannot fail.
    static_cast<void>(watchdog_->Stop());
    watchdog_.Reset();
}

// --- job operations

ResultCode CEngineDownloader::Begin(CJob* job) {
    // A job already sent gets kNotReady and an offline network gets kOffline. A job that arrives
    // before the link is connected gets success without an entry, and SendWaitingJobs begins it
    // later.
    if (FindByJob(job))
        return result::kNotReady;
    if (NetworkOffline())
        return result::kOffline;
    // Until the engine is connected the job waits; the connection sends it.
    if (!Connected())
        return result::kSuccess;
    const auto serial = static_cast<uint32_t>(job->Serial());
    TVX_DCHECK(!FindBySerial(serial));
    // The entry exists before any message goes out, so a report for this serial can already find
    // it.
    pending_.push_back(PendingEngineJob{kNoKey, serial, job});
    if (!SendJob(job)) {
        // The engine can never be told of this job: it goes the direct way.
        TakeOut(serial);
        FallBack(job);
        return result::kSuccess;
    }
    StartWatchdog();
    return result::kSuccess;
}

// Every message is tried even after one fails, and ok stays false once any did. The kind goes only
// when its string is non-empty, and the mode is 2 for any nonzero job mode, else 1.
bool CEngineDownloader::SendJob(CJob* job) {
    qvICDNLocalClientLayer& layer = *linkLayer_;
    const auto serial = static_cast<uint32_t>(job->Serial());
    bool ok = true;
    if (*job->Kind())
        ok = qv::Succeeded(layer.SendJobKind({job->Kind()})) && ok;
    ok = qv::Succeeded(layer.SendJobMode({static_cast<uint8_t>(job->Mode() != 0 ? 2 : 1)})) && ok;
    if (job->Flag())
        ok = qv::Succeeded(layer.SendJobFlag(serial)) && ok;

    std::vector<nwCDNJobListEntry> entries;
    entries.reserve(job->FileCount());
    // An estimate of the list's size: the header plus a fixed part and the URL for each file.
    // Within kMaxOneMessageList the list goes as one message; otherwise as begin, one message per
    // file and end, so 3 files make 5 messages.
    size_t size = nwCDNLocal::kListHeaderSize;
    for (size_t i = 0; i < job->FileCount(); ++i) {
        const FileEntry& f = job->File(i);
        // A signed file goes with its signed size, which bounds the engine's transfer.
        entries.push_back({static_cast<uint8_t>(f.optionA), static_cast<uint8_t>(f.optionB),
                           ExpectedSize(f), f.folder, f.name, f.url});
        size += nwCDNLocal::kListEntryFixedSize + f.url.size();
    }
    const nwCDNJobListHeader header{serial, static_cast<uint32_t>(entries.size()), job->Name()};
    if (size <= nwCDNLocal::kMaxOneMessageList)
        return qv::Succeeded(layer.SendJobList({header, entries})) && ok;
    ok = qv::Succeeded(layer.SendJobListBegin(header)) && ok;
    for (uint32_t i = 0; i < entries.size(); ++i)
        ok = qv::Succeeded(layer.SendJobFile({serial, i, entries[i]})) && ok;
    return qv::Succeeded(layer.SendJobListEnd(serial)) && ok;
}

// Callers take the entry out first. Unlike StopPastSignedSize and a refetch, this also queues the
// engine-gave-up message.
void CEngineDownloader::FallBack(CJob* job) {
    QueueJobMessage(job, message::kEngineGaveUp, nullptr);
    HandBack(job);
    Owner()->OnJobFallback(job);
}

void CEngineDownloader::End(CJob* job) {
    PendingEngineJob* entry = FindByJob(job);
    if (!entry)
        return;
    // The key is copied because TakeOut invalidates entry. The stop is sent only while a link
    // exists.
    const nwCDNJobKeyRecord key{entry->serial, entry->engineKey};
    TakeOut(key.serial);
    if (linkLayer_)
        linkLayer_->SendStopJob(key);
    StopWatchdog();
}

ResultCode CEngineDownloader::Answer(CJob* job, uint8_t resume, uint8_t remember) {
    const PendingEngineJob* entry = FindByJob(job);
    // Without an entry, the key comes from the job, where OnJobAccepted also stored it.
    const uint32_t key = entry ? entry->engineKey : static_cast<uint32_t>(job->EngineKey());
    if (linkLayer_)
        linkLayer_->SendResumeAnswer({key, static_cast<uint32_t>(job->Serial()), resume, remember});
    // OnResumeQuestion stopped the watchdog while the host decided; answering starts it again.
    StartWatchdog();
    return result::kSuccess;
}

void CEngineDownloader::Tick(CJob* job) {
    // Polls connectivity and acts only on a change. Going down marks every job offline; coming
    // back clears the flag, tells the given job and resends the held jobs.
    const bool up = platform::IsInternetConnected();
    if (!up && !NetworkOffline()) {
        OnLauncherOffline();
    } else if (up && NetworkOffline()) {
        SetNetworkOffline(false);
        QueueJobMessage(job, message::kNetworkBack, nullptr);
        // A job the connection could not send while offline would otherwise
        // wait for the next connection, which may never come.
        SendWaitingJobs();
    }
}

void CEngineDownloader::SendWaitingJobs() {
    // Works on a copy, and each job is checked again as still held and not yet sent, since Begin
    // or a fallback may change the held set during the loop.
    const std::vector<CJob*> jobs = HeldJobs();
    for (CJob* job : jobs) {
        // Offline (519), the job stays held and goes when the network is back.
        if (Holds(job) && !FindByJob(job))
            static_cast<void>(Begin(job));
    }
}

// --- the launcher's reports

void CEngineDownloader::OnLauncherFileBegin(const std::string& name, int64_t size) {
    Owner()->OnUpdateFileBegin(name.c_str(), size);
}

// Only the byte count reaches the owner; the name is not used.
void CEngineDownloader::OnLauncherProgress(const std::string&, int64_t bytes) {
    Owner()->OnUpdateFileProgress(bytes);
}

void CEngineDownloader::OnLauncherReady() {
    // The offline flag is cleared before the link attempt. A failed launch still tries the link,
    // then reports failed and lost.
    SetNetworkOffline(false);
    ConnectEngine();
    Owner()->OnEngineReady();
}

void CEngineDownloader::OnLauncherFailed() {
    SetNetworkOffline(false);
    ConnectEngine();
    Owner()->OnEngineFailed();
    Owner()->OnEngineLost();
}

void CEngineDownloader::OnLauncherOffline() {
    // Also reached from Tick when the network goes down.
    MarkAllOffline();
}

void CEngineDownloader::OnLauncherPathFailed(int32_t kind) {
    Owner()->OnPathAccessFailed(kind);
    // Kind 1 also reports the engine as lost.
    if (kind == 1)
        Owner()->OnEngineLost();
}

// --- the engine's reports

bool CEngineDownloader::EngineIsOwnUsers() {
    // The port's peer decides; the log names the owning uid when it is known.
    const ConnectionPeer peer = PeerOf(link_.Get());
    if (peer.IsOwnUser())
        return true;
    if (peer.owner)
        WriteLogFormat("[TarvoLib] Engine port %u belongs to another user (uid %u): not used",
                       static_cast<unsigned>(kEnginePort), static_cast<unsigned>(*peer.owner));
    else
        WriteLogFormat("[TarvoLib] Engine port %u: its user is unknown: not used",
                       static_cast<unsigned>(kEnginePort));
    return false;
}

void CEngineDownloader::OnEngineConnected(uint32_t) {
    // Any local program may hold the port first. Before anything goes out
    // (the engine text waits in the queue), the other end must run as this
    // user; otherwise the attempt counts as a failed connect, and the close
    // reports it as one (OnEngineClosed, from inside this call).
    if (!EngineIsOwnUsers()) {
        // The local copy keeps the context alive through Close, whose OnEngineClosed detaches
        // link_ from inside this call.
        const qvSmartPtr<cpCQoSContext> context = link_;
        // Closing answers only whether anything was still open.
        static_cast<void>(context->Close());
        return;
    }
    // Set only after the check, so Connected() turns true only for the user's own engine.
    lastConnect_ = NowSeconds();
    // The jobs that waited for the connection go now, in order.
    SendWaitingJobs();
}

void CEngineDownloader::OnJobAccepted(const nwCDNJobAcceptedRecord& record, uint32_t) {
    // Matched by serial alone, since the entry still holds kNoKey.
    PendingEngineJob* entry = FindBySerial(record.serial);
    if (!entry)
        return;
    entry->engineKey = record.engineKey;
    entry->job->SetEngineKey(static_cast<int32_t>(record.engineKey));
    // The engine's sizes become the job's known size.
    ReportSizeKnown(entry->job, static_cast<int32_t>(record.valueA), record.totalBytes);
    RestartWatchdog();
}

void CEngineDownloader::OnJobError(const nwCDNJobErrorRecord& record, uint32_t) {
    // The entry is taken out before the failure is reported with the engine's text.
    CJob* job = TakeOut(record.serial);
    if (!job)
        return;
    const std::string text(record.text);
    FailJob(job, message::kDownloadFailed, text.c_str());
    StopWatchdog();
}

void CEngineDownloader::OnJobProgress(const nwCDNJobProgressRecord& record, uint32_t) {
    PendingEngineJob* entry = FindByKey(record.serial, record.engineKey);
    if (!entry)
        return;
    CJob* job = entry->job;
    FileEntry* over = nullptr;
    // Checked first; once more than the signed size arrived, no status is reported.
    if (ReportPastSignedSize(*job, record, over))
        return StopPastSignedSize(entry, over);
    JobStatus status = {};
    status.total = record.totalBytes;
    status.downloaded = record.doneBytes;
    status.fileCount = static_cast<int32_t>(record.valueB);
    status.filesCompleted = static_cast<int32_t>(record.fileIndex);
    status.percent = PercentOf(status.downloaded, status.total);
    status.elapsed = record.timeStamp;
    // Speeds are averaged over a window, and the remaining time uses the average, not the latest
    // sample.
    jobSpeed_.Add(record.timeStamp, record.speed);
    status.speed = static_cast<int32_t>(jobSpeed_.Average());
    status.remaining = SecondsLeft(status.total, status.downloaded, status.speed);
    if (!record.entries.empty()) {
        // The first entry is taken as the current file.
        const nwCDNProgressEntry& current = record.entries.front();
        status.currentSize = current.total;
        status.currentDone = current.done;
        status.currentPercent = PercentOf(current.done, current.total);
        fileSpeed_.Add(record.timeStamp, current.speed);
        status.currentSpeed = fileSpeed_.Average();
        status.currentRemaining = SecondsLeft(current.total, current.done, status.currentSpeed);
    }
    const size_t count = job->FileCount();
    if (count > 0) {
        // The engine's index is clamped to the last file: index 7 with 5 files gives 4.
        const size_t index = std::min<size_t>(record.fileIndex, count - 1);
        status.currentIndex = static_cast<int32_t>(index);
        const std::string& name = job->File(index).name;
        // status was zero-initialised, so bytes after the copied name are zero.
        std::memcpy(status.currentName, name.data(), std::min(name.size(), kCurrentNameMax));
    }
    SetJobStatus(job, status);
    RestartWatchdog();
}

void CEngineDownloader::StopPastSignedSize(PendingEngineJob* entry, FileEntry* file) {
    WriteLogFormat("[TarvoLib] Engine Over Signed Size : %s",
                   file ? file->url.c_str() : entry->job->Name());
    // The key is copied before TakeOut invalidates entry.
    const nwCDNJobKeyRecord key{entry->serial, entry->engineKey};
    CJob* job = TakeOut(key.serial);
    if (linkLayer_)
        linkLayer_->SendStopJob(key);
    StopWatchdog();
    // Never left to be run, and counted as a failed check of the file: the
    // direct path fetches it once more, bounded by its size, and a second
    // failure fails the job.
    if (file) {
        std::remove(file->LocalPath().c_str());
        ++file->verifyFailures;
    }
    // Handed on without the engine-gave-up message that FallBack queues.
    HandBack(job);
    Owner()->OnJobFallback(job);
}

bool CEngineDownloader::TakeReport(CJob* job, const std::string& path) {
    if (ReportedJobFile(*job, path))
        return true;
    WriteLogFormat("[TarvoLib] Engine report refused: not a file of the job (%s)", path.c_str());
    return false;
}

void CEngineDownloader::OnFileCompleted(const nwCDNFileCompletedRecord& record, uint32_t) {
    OnFileReport(record, false);
}

void CEngineDownloader::OnFileCompletedDetail(const nwCDNFileCompletedRecord& record, uint32_t) {
    OnFileReport(record, true);
}

void CEngineDownloader::OnFileReport(const nwCDNFileCompletedRecord& record, bool hasDetail) {
    PendingEngineJob* entry = FindByKey(record.serial, record.engineKey);
    if (!entry)
        return;
    // Reset at each completed file, so the next file's average starts fresh.
    fileSpeed_.Reset();
    const std::string path(record.localPath);
    // A path that is not one of the job's files is dropped after logging.
    if (!TakeReport(entry->job, path))
        return;
    OnEngineFileDone(*entry, path, hasDetail ? std::string(record.detail) : std::string(),
                     hasDetail, std::string(record.extra));
}

void CEngineDownloader::OnEngineFileDone(PendingEngineJob& entry, const std::string& path,
                                         const std::string& detail, bool hasDetail,
                                         const std::string& extra) {
    FileEntry* file = entry.job->FindFile(path);
    // A file with no signed digest, or not found by path, is reported at once.
    if (!file || !file->expected) {
        ReportFileDone(entry.job, path.c_str(), hasDetail ? detail.c_str() : nullptr,
                       extra.c_str());
        return;
    }
    // Signed: it counts once its bytes match, read on the verifier's thread
    // while the engine goes on with the next files.
    ++entry.verifying;
    const uint32_t serial = entry.serial;
    // The callback captures the serial, not the entry, since the entry may be gone before
    // verification ends.
    verifier_->Verify(path, *file->expected,
                      [this, serial, path, detail, hasDetail, extra](bool matches) {
                          OnFileVerified(serial, path, detail, hasDetail, extra, matches);
                      });
}

void CEngineDownloader::OnFileVerified(uint32_t serial, const std::string& path,
                                       const std::string& detail, bool hasDetail,
                                       const std::string& extra, bool matches) {
    // A job stopped or handed on meanwhile is no longer this path's to judge.
    PendingEngineJob* entry = FindBySerial(serial);
    if (!entry)
        return;
    // Each Verify call is matched by one decrement here.
    --entry->verifying;
    TVX_DCHECK(entry->verifying >= 0);
    FileEntry* file = entry->job->FindFile(path);
    if (file && matches) {
        file->verified = true;
        WriteLogFormat("[TarvoLib] Verified : %s", file->url.c_str());
        ReportFileDone(entry->job, path.c_str(), hasDetail ? detail.c_str() : nullptr,
                       extra.c_str());
        // The host heard of the file and may have stopped or removed the job
        // from inside its callback, which took the entry out.
        entry = FindBySerial(serial);
        if (!entry)
            return;
    } else if (file) {
        // Never left to be run; fetched once more on the direct path.
        std::remove(path.c_str());
        ++file->verifyFailures;
        entry->refetch = true;
        WriteLogFormat("[TarvoLib] Verify Failed, Retry : %s", file->url.c_str());
    }
    // Ends a finish that OnJobFinished held back: with two files verifying, the first callback
    // leaves 1 and waits, and the second reaches 0 and finishes with the stored result.
    if (entry->finished && entry->verifying == 0)
        FinishJob(serial, entry->finishedResult);
}

void CEngineDownloader::FinishJob(uint32_t serial, int32_t result) {
    const PendingEngineJob* entry = FindBySerial(serial);
    if (!entry)
        return;
    // Read before TakeOut invalidates entry.
    const bool refetch = entry->refetch;
    CJob* job = TakeOut(serial);
    if (refetch) {
        HandBack(job);
        Owner()->OnJobFallback(job);
        return;
    }
    // A job is complete only with every one of its files taken from a
    // report; the direct path fetches what the engine did not deliver.
    if (!EveryFileReported(*job)) {
        WriteLog("[TarvoLib] Engine finished a job with files missing: continued directly");
        FallBack(job);
        return;
    }
    CompleteJob(job, result, 0);
}

void CEngineDownloader::OnJobFinished(const nwCDNJobFinishedRecord& record, uint32_t) {
    // A job the engine gave up before accepting it is matched by its key -1.
    PendingEngineJob* entry = FindByKey(record.serial, record.engineKey);
    if (!entry)
        return;
    StopWatchdog();
    // A failure flag hands the job on; the entry exists, so TakeOut gives a job.
    if (record.failureFlag != 0) {
        FallBack(TakeOut(record.serial));
        return;
    }
    // Files still verifying hold the finish; OnFileVerified completes it with the stored result.
    if (entry->verifying > 0) {
        TVX_DCHECK(!entry->finished);
        entry->finished = true;
        entry->finishedResult = static_cast<int32_t>(record.result);
        return;
    }
    FinishJob(record.serial, static_cast<int32_t>(record.result));
}

void CEngineDownloader::OnEngineNotice(const nwCDNEngineNoticeRecord& record, uint32_t) {
    PendingEngineJob* entry = FindByKey(record.serial, record.engineKey);
    // Any other kind is ignored.
    if (entry && record.kind == 1)
        QueueJobMessage(entry->job, message::kDiskFull, nullptr);
}

void CEngineDownloader::OnNetworkDown(const nwCDNNetworkRecord&, uint32_t) {
    // Network changes reach only the first sent job, and nothing happens with none sent.
    if (!pending_.empty())
        QueueJobMessage(pending_.front().job, message::kNetworkDown, nullptr);
}

void CEngineDownloader::OnNetworkUp(const nwCDNNetworkRecord&, uint32_t) {
    if (!pending_.empty())
        QueueJobMessage(pending_.front().job, message::kNetworkBack, nullptr);
}

void CEngineDownloader::OnEngineConnectFailed(uint32_t) {}

void CEngineDownloader::OnEngineClosed(uint32_t) {
    // The link is already closed, so it is only let go.
    DetachLink(false);
    // lastConnect_ is 0 for a link that never connected, so failed connects never reset the count.
    // Connected at 100 and closed at 140 gives 40, over 30, so the count starts again.
    if (lastConnect_ != 0 && NowSeconds() - lastConnect_ > kLongLivedSeconds) {
        launchCount_ = 0;
        lastConnect_ = 0;
    }
    WriteLog("[TarvoLib] localClosed()");
    // After kMaxLaunches launches the owner hears that the engine is lost, and no launch follows.
    if (launchCount_ >= kMaxLaunches) {
        WriteLog("[TarvoLib] CEngineDownloader MaxTry Over");
        Owner()->OnEngineLost();
        return;
    }
    RetireLauncher();
    // Entries are dropped unreported before a new engine is launched.
    pending_.clear();
    StopWatchdog();
    Launch();
}

void CEngineDownloader::OnResumeQuestion(uint32_t serial) {
    PendingEngineJob* entry = FindBySerial(serial);
    if (!entry)
        return;
    // The watchdog waits while the host decides; Answer starts it again.
    StopWatchdog();
    entry->job->Raise(event::kResumeQuestion);
}

void CEngineDownloader::OnEngineStateMessage(uint32_t value, uint32_t) {
    Owner()->OnEngineState(static_cast<int32_t>(value));
}
