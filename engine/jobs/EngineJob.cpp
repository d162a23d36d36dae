/*
 * Drives one download job through its states. Start checks the order and probes unknown sizes,
 * Accept announces the job and asks about partial files, Answer can empty them, Begin makes and
 * re-checks the folders, and StartMore keeps up to the allowed number of file transfers running.
 * Transfers report back through OnSizeFound and OnTransferFinished, which find the file by the
 * index passed as the transfer id, so files_ keeps the order's file order. Every path ends in End,
 * through Complete, Fail or Stop.
 */
#include "engine/jobs/EngineJob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/link/EngineMessages.h"
#include "platform/FileSystem.h"
#include "platform/FolderTrust.h"
#include "util/MirrorList.h"
#include "util/SafeFileName.h"

namespace engine::jobs {
namespace {

// Files per job that download at the same time at full speed; a throttled job
// (mode 1) takes one file at a time at the direct path's slow rate.
constexpr std::size_t kParallelFiles = 4;
// Passed as the transfer's receive cap only for mode 1; other modes pass zero, and the transfer
// sets no cap for zero.
constexpr uint64_t kSlowBytesPerSecond = 393216;

// An absolute folder without "." or ".." steps.
bool IsPlainAbsoluteFolder(const std::string& folder) {
    // Each step between slashes is compared whole, so "/a/../b" fails while "/a/..b" passes; an
    // empty step from a doubled or trailing slash is accepted.
    if (folder.empty() || folder[0] != '/')
        return false;
    std::size_t start = 1;
    while (start <= folder.size()) {
        const std::size_t end = folder.find('/', start);
        const std::string step =
            folder.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (step == "." || step == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

// Adds a slash only when missing, so joining with a file name gives one separator; an empty string
// stays empty.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder.push_back('/');
    return folder;
}

// Makes each prefix that ends before a slash and then the whole path: for "/a/b/" it tries "/a",
// "/a/b" and "/a/b/". A prefix that exists as a plain file also gives EEXIST, so the closing stat
// and access decide: the path must be a directory this process can write.
bool MakeFolders(const std::string& folder) {
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != '/')
            continue;
        const std::string prefix = folder.substr(0, i);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(folder.c_str(), W_OK) == 0;
}

// Zero for a missing path or anything but a regular file, so such a name has nothing to resume.
int64_t SizeOnDisk(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return st.st_size;
}

}  // namespace

EngineJob::EngineJob(IJobHost& host, ITransferBackend& backend, JobOrder order, uint32_t engineKey,
                     uint64_t clientId)
    : host_(host),
      backend_(backend),
      order_(std::move(order)),
      key_(engineKey),
      clientId_(clientId) {}

EngineJob::~EngineJob() = default;

// The first problem as text, or an empty string when every file has a safe name, a plain absolute
// folder and at least one mirror.
std::string EngineJob::CheckOrder() const {
    if (order_.files.empty())
        return "job without files";
    for (const JobOrderFile& f : order_.files) {
        if (!IsSafeFileName(f.name))
            return "unsafe file name: " + f.name;
        if (!IsPlainAbsoluteFolder(f.folder))
            return "unusable folder: " + f.folder;
        if (SplitMirrors(f.urls).empty())
            return "file without URL: " + f.name;
    }
    return {};
}

// The time stamps of progress reports count seconds from here, sizing included.
void EngineJob::Start() {
    started_ = std::chrono::steady_clock::now();
    const std::string problem = CheckOrder();
    // A refused order is answered with a job error, not a finish, and ends before any file is set
    // up.
    if (!problem.empty()) {
        host_.Log("job " + std::to_string(order_.serial) + " refused: " + problem);
        host_.SendToClient(*this, link::BuildJobError(order_.serial, problem));
        return End();
    }
    // File i keeps the order's index i, which is also the transfer id the callbacks use to find
    // it.
    files_.resize(order_.files.size());
    for (std::size_t i = 0; i < files_.size(); ++i) {
        File& f = files_[i];
        f.order = order_.files[i];
        f.mirrors = SplitMirrors(f.order.urls);
        f.path = WithSlash(f.order.folder) + f.order.name;
    }
    host_.Log("job " + std::to_string(order_.serial) + " (" + order_.name +
              "): " + std::to_string(files_.size()) + " files");
    // Only files with a negative size are probed, each counted in sizesPending_ before its probe
    // starts.
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (files_[i].order.size >= 0)
            continue;
        ++sizesPending_;
        files_[i].transfer =
            backend_.StartSizeProbe(static_cast<uint32_t>(i), files_[i].mirrors, *this);
        // One probe that cannot start gives up the whole job; Fail releases the probes already
        // started.
        if (!files_[i].transfer)
            return Fail(JobResult::SizeUnknown, "size probe of " + files_[i].order.name);
    }
    // With every size known, acceptance follows at once; otherwise the last OnSizeFound calls it.
    if (sizesPending_ == 0)
        Accept();
}

// at() throws for an id outside the job's files instead of reading past them.
void EngineJob::OnSizeFound(uint32_t id, bool ok, int64_t size) {
    File& f = files_.at(id);
    // The probe has already called back as the last thing it does, so it is released here before
    // Fail or Accept runs.
    f.transfer.reset();
    if (!ok)
        return Fail(JobResult::SizeUnknown, "no size for " + f.order.name);
    // A server that does not tell the length leaves the size unknown; the
    // file is still carried, it just does not count in the total.
    f.order.size = size;
    // Accept runs once, when the last outstanding probe answers.
    if (--sizesPending_ == 0)
        Accept();
}

void EngineJob::Accept() {
    // Before anything is looked at or cut back by path in the folder.
    if (!FoldersTrusted(false))
        return;
    // From here on a failure sends the job's key with its finish.
    accepted_ = true;
    host_.SendToClient(
        *this, link::BuildJobAccepted(order_.serial, key_, static_cast<uint32_t>(files_.size()),
                                      TotalBytes()));
    bool anyPartial = false;
    for (File& f : files_) {
        f.onDisk = SizeOnDisk(f.path);
        // An overlong file is not offered for resume: 500 bytes on disk against a size of 400 is
        // not partial, while any bytes of a file of unknown size are.
        f.partial = f.onDisk > 0 && (f.order.size < 0 || f.onDisk <= f.order.size);
        anyPartial = anyPartial || f.partial;
    }
    // The job waits here; only Answer carries it on to Begin.
    if (anyPartial) {
        state_ = State::AwaitingAnswer;
        host_.Log("job " + std::to_string(order_.serial) + ": partial files, asking");
        host_.SendToClient(*this, link::BuildResumeQuestion(order_.serial));
        return;
    }
    Begin();
}

// A late or repeated answer does nothing once the question is no longer pending.
void EngineJob::Answer(bool resume) {
    if (state_ != State::AwaitingAnswer)
        return;
    host_.Log("job " + std::to_string(order_.serial) + (resume ? ": resume" : ": start over"));
    if (!resume) {
        for (File& f : files_) {
            if (!f.partial)
                continue;
            // O_NOFOLLOW makes the open fail when the name is a symbolic link, so starting over
            // never empties a link's target; files that are not partial are left as they are.
            const int fd = ::open(f.path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                return Fail(JobResult::WriteFailed, "cannot start " + f.path + " over");
            ::close(fd);
            f.onDisk = 0;
        }
    }
    Begin();
}

bool EngineJob::FoldersTrusted(bool made) {
    // libtorrent opens its files by path, following links: in a folder where
    // another user can put names (even a sticky one), a link planted at a
    // file's name would have the game's bytes written into a file of ours.
    // Such a job is refused as a whole, and the library carries it on the
    // direct path, which writes through a handle of the folder. A folder not
    // made yet is judged by the folders above it, and again once made.
    for (const File& f : files_) {
        // Every file's folder is checked, so a job spanning several folders needs all of them.
        const platform::FolderTrust trust = platform::CheckFolderTrust(WithSlash(f.order.folder));
        // Before the folders are made, only the two kinds another user can write are refused, so a
        // folder not made yet can pass; once made, anything short of kTrusted is refused.
        const bool refused = made ? trust != platform::FolderTrust::kTrusted
                                  : trust == platform::FolderTrust::kOthersCanWrite ||
                                        trust == platform::FolderTrust::kSharedSticky;
        if (refused) {
            Fail(JobResult::FolderFailed, "folder another user can write: " + f.order.folder);
            return false;
        }
    }
    return true;
}

void EngineJob::Begin() {
    // All folders are made before the second trust check and before any transfer; one failure
    // gives up the job.
    for (const File& f : files_)
        if (!MakeFolders(WithSlash(f.order.folder)))
            return Fail(JobResult::FolderFailed, "folder " + f.order.folder);
    if (!FoldersTrusted(true))
        return;
    state_ = State::Running;
    // Bytes still to fetch for files of known size: size 1000 with 300 on disk adds 700, with 1200
    // on disk adds the full 1000.
    int64_t left = 0;
    for (File& f : files_) {
        // Files longer than their size are cut back to zero by their transfer.
        if (f.order.size >= 0)
            left += f.order.size - (f.onDisk <= f.order.size ? f.onDisk : 0);
        // Per-file and job deltas start from what is already on disk, so resumed bytes never show
        // as speed.
        f.lastSampleBytes = f.onDisk;
    }
    lastDone_ = DoneBytes();
    // Free space is read for the first file's folder only; a negative answer means unknown and
    // skips the check.
    const int64_t free = platform::FreeBytes(WithSlash(files_.front().order.folder));
    // Too little space only sends a notice; the job still starts.
    if (free >= 0 && free < left) {
        host_.Log("job " + std::to_string(order_.serial) + ": too little free space");
        host_.SendToClient(*this, link::BuildEngineNotice(order_.serial, key_, 1, ""));
    }
    StartMore();
}

void EngineJob::StartMore() {
    // Mode 1 runs one file at a time.
    const std::size_t parallel = order_.mode == 1 ? 1 : kParallelFiles;
    std::size_t running = 0;
    // Pending is counted before this call starts anything, so a call that starts files never
    // completes the job.
    bool pending = false;
    for (const File& f : files_) {
        running += f.state == FileState::Running;
        pending = pending || f.state == FileState::Pending;
    }
    // Pending files start in order until the running count reaches the limit.
    for (std::size_t i = 0; i < files_.size() && running < parallel; ++i) {
        File& f = files_[i];
        if (f.state != FileState::Pending)
            continue;
        TransferRequest request{f.mirrors, f.path, f.order.size,
                                order_.mode == 1 ? kSlowBytesPerSecond : 0};
        f.transfer = backend_.StartDownload(static_cast<uint32_t>(i), request, *this);
        if (!f.transfer)
            return Fail(JobResult::WriteFailed, "cannot open " + f.path);
        f.state = FileState::Running;
        ++running;
    }
    // The job completes only when nothing runs and nothing waits.
    if (running == 0 && !pending)
        Complete();
}

void EngineJob::OnTransferFinished(uint32_t id, TransferOutcome outcome) {
    File& f = files_.at(id);
    // The last byte count is read before the transfer is destroyed, so the file keeps it.
    f.onDisk = f.transfer ? f.transfer->BytesOnDisk() : f.onDisk;
    f.transfer.reset();
    switch (outcome) {
        // A finished file frees a slot: the next pending file starts, or the job completes.
        case TransferOutcome::Done:
            f.state = FileState::Done;
            host_.SendToClient(
                *this, link::BuildFileCompleted(order_.serial, key_, order_.name, f.path, ""));
            return StartMore();
        // One file's failure gives up the whole job.
        case TransferOutcome::Failed:
            return Fail(JobResult::MirrorsFailed, "every mirror failed for " + f.order.name);
        case TransferOutcome::WriteFailed:
            return Fail(JobResult::WriteFailed, "cannot write " + f.path);
    }
}

void EngineJob::Tick() {
    if (state_ == State::Running)
        SendProgress();
}

void EngineJob::SendProgress() {
    link::ProgressReport r;
    r.serial = order_.serial;
    r.engineKey = key_;
    r.fileCount = static_cast<uint32_t>(files_.size());
    for (File& f : files_) {
        if (f.state == FileState::Done)
            ++r.filesDone;
        // Only running files with a transfer get an entry; done files are just counted.
        if (f.state != FileState::Running || !f.transfer)
            continue;
        const int64_t now = f.transfer->BytesOnDisk();
        // Growth since the last sample; a drop, as when a transfer cuts the file back, reads as
        // zero.
        const int64_t delta = now > f.lastSampleBytes ? now - f.lastSampleBytes : 0;
        f.lastSampleBytes = now;
        r.entries.push_back({f.order.name, f.order.size, now, static_cast<uint32_t>(delta)});
    }
    r.total = TotalBytes();
    r.done = DoneBytes();
    // Growth of the job's done bytes since the previous report, zero when it shrank.
    r.speed = static_cast<uint32_t>(r.done > lastDone_ ? r.done - lastDone_ : 0);
    lastDone_ = r.done;
    // Whole seconds since Start.
    r.timeStamp = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::steady_clock::now() - started_)
                      .count();
    host_.SendToClient(*this, link::BuildJobProgress(r));
}

int64_t EngineJob::DoneBytes() const {
    int64_t done = 0;
    for (const File& f : files_) {
        // A done file counts its known size, or its bytes on disk when the size is unknown; a
        // running one counts its transfer's live bytes.
        if (f.state == FileState::Done)
            done += f.order.size >= 0 ? f.order.size : f.onDisk;
        else if (f.transfer && f.state == FileState::Running)
            done += f.transfer->BytesOnDisk();
        else if (f.order.size < 0 || f.onDisk <= f.order.size)
            done += f.onDisk;
        // A file longer than its size is no part of it: its transfer starts
        // it over, and until then it must not read as more than the job holds.
    }
    return done;
}

// Files of unknown size add nothing here, though DoneBytes counts their bytes.
int64_t EngineJob::TotalBytes() const {
    int64_t total = 0;
    for (const File& f : files_)
        total += f.order.size >= 0 ? f.order.size : 0;
    return total;
}

void EngineJob::Fail(JobResult result, const std::string& why) {
    host_.Log("job " + std::to_string(order_.serial) + " given up: " + why);
    // Every transfer and probe is released before the finish is sent.
    for (File& f : files_)
        f.transfer.reset();
    // Before acceptance the library still holds no key for the job.
    host_.SendToClient(*this, link::BuildJobFinished(order_.serial, accepted_ ? key_ : link::kNoKey,
                                                     static_cast<uint32_t>(result), true));
    End();
}

// A last progress report goes first so the client sees the final counts before the finish.
void EngineJob::Complete() {
    SendProgress();
    host_.Log("job " + std::to_string(order_.serial) + " complete");
    host_.SendToClient(*this, link::BuildJobFinished(order_.serial, key_, 0, false));
    End();
}

// Once over, Stop does nothing; otherwise transfers are dropped and no finish is sent to the
// client.
void EngineJob::Stop() {
    if (state_ == State::Over)
        return;
    host_.Log("job " + std::to_string(order_.serial) + " stopped");
    for (File& f : files_)
        f.transfer.reset();
    End();
}

// Each ending path returns right after calling End, so nothing of the job is touched once the host
// is told.
void EngineJob::End() {
    state_ = State::Over;
    host_.OnJobEnded(*this);
}

}  // namespace engine::jobs
