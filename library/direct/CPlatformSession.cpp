#include "library/direct/CPlatformSession.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <mutex>

#include "library/common/DirectoryPath.h"
#include "library/common/Log.h"
#include "library/jobcore/CJob.h"
#include "library/jobcore/FileDigestCheck.h"
#include "ostra/norvikqos/core/cpCQoS.h"
#include "library/common/RedirectRule.h"
#include "ostra/norvikqos/qos/cpCQoSContextAction.h"
#include "ostra/norvikqos/qos/cpCQoSOwnContextAction.h"
#include "util/DebugCheck.h"
#include "util/SafeFileName.h"

namespace {

constexpr int32_t kMessageWriteFailed = 513;

}  // namespace

CPlatformSession::~CPlatformSession() {
    loop_.Cancel();
    listener_ = nullptr;
    ReleaseConnection(true);
    CloseFile();
}

void CPlatformSession::SetListener(IPlatFormSessionEventListener* listener, void* context) {
    listener_ = listener;
    listenerContext_ = context;
}

bool CPlatformSession::StartFiles(const CJob& job) {
    std::vector<FileEntry> files;
    files.reserve(job.FileCount());
    for (size_t i = 0; i < job.FileCount(); ++i)
        files.push_back(job.File(i));
    return StartFiles(files);
}

bool CPlatformSession::StartFiles(const std::vector<FileEntry>& files) {
    if (next_ != Step::kNotStarted)
        return false;
    for (const FileEntry& file : files) {
        // An entry without a name is kept: opening it fails, so the job hears
        // of it instead of completing without the file.
        if (file.url.empty() || file.folder.empty())
            continue;
        // Already fetched and verified (by the engine): never fetched again.
        if (file.verified)
            continue;
        FileEntry copy = file;
        copy.size = 0;
        copy.receivedBytes = 0;
        copy.committedBytes = 0;
        copy.state = FileState::Pending;
        entries_.push_back(std::move(copy));
    }
    if (entries_.empty())
        return false;
    reportBytes_.assign(entries_.size(), 0);
    entryIndex_ = 0;
    current_ = &entries_[0];
    SetUpUrls();
    // Not inside a layer callback: the first attempt starts within this call.
    SetNext(Step::kStartAttempt);
    RunLoop();
    return true;
}

void CPlatformSession::SetNext(Step next) {
    switch (next) {
        case Step::kStartAttempt:
            // The first attempt, or one the loop decided on.
            TVX_DCHECK(next_ == Step::kNotStarted || next_ == Step::kAttemptFailed ||
                       next_ == Step::kAttemptRefused || next_ == Step::kRedirect ||
                       next_ == Step::kFileReceived);
            break;
        case Step::kAwaitLayer:
            TVX_DCHECK(next_ == Step::kStartAttempt);
            break;
        case Step::kAttemptFailed:
        case Step::kAttemptRefused:
        case Step::kRedirect:
        case Step::kFileReceived:
        case Step::kWriteFailed:
            TVX_DCHECK(next_ == Step::kAwaitLayer);
            break;
        case Step::kFinished:
            TVX_DCHECK(next_ != Step::kNotStarted && next_ != Step::kAwaitLayer);
            break;
        case Step::kNotStarted:
            TVX_DCHECK(false);
            break;
    }
    next_ = next;
}

void CPlatformSession::RunLoop() {
    // Running now: a deferred run still pending would find nothing to do.
    loop_.Cancel();
    for (;;) {
        switch (next_) {
            case Step::kNotStarted:
            case Step::kAwaitLayer:
            case Step::kFinished:
                return;
            case Step::kStartAttempt:
                DoStartAttempt();
                break;
            case Step::kAttemptFailed:
                DoAttemptFailed();
                break;
            case Step::kAttemptRefused:
                DoAttemptRefused();
                break;
            case Step::kRedirect:
                DoRedirect();
                break;
            case Step::kFileReceived:
                DoFileReceived();
                break;
            case Step::kWriteFailed:
                DoWriteFailed();
                break;
        }
    }
}

void CPlatformSession::EndAttempt(Step next) {
    SetNext(next);
    if (!loop_.Schedule(0, &CPlatformSession::OnLoopTimer, this)) {
        // No timer runs (the library is going down): the session stops here
        // rather than start an attempt inside the callback.
        WriteLogFormat("[TarvoLib] Session Stopped : %s", currentUrl_.c_str());
        SetNext(Step::kFinished);
    }
}

void CPlatformSession::OnLoopTimer(void* self) {
    static_cast<CPlatformSession*>(self)->RunLoop();
}

void CPlatformSession::SetUpUrls() {
    mirrors_ = retry::MirrorsOf(current_->url);
    redirects_ = 0;
    currentUrl_ = mirrors_.Url();
}

void CPlatformSession::DoStartAttempt() {
    TVX_DCHECK(!request_.IsRunning());
    if (!OpenTargetFile()) {
        WriteLogFormat("[TarvoLib] WriteFileOpen Failed : %s", currentUrl_.c_str());
        Fail();
        return;
    }
    // Waiting before the request starts: a callback made from inside Start
    // already finds the attempt running.
    SetNext(Step::kAwaitLayer);
    if (StartRequest())
        return;
    // Refused before anything was sent: a failed attempt, decided at once
    // (unless a callback from inside the start has ended it already).
    if (AwaitingLayer()) {
        ReleaseConnection(true);
        CloseFile();
        SetNext(Step::kAttemptRefused);
    }
}

void CPlatformSession::DoAttemptFailed() {
    TVX_DCHECK(!request_.IsRunning() && !file_.IsValid());
    // A redirect target that was reached gets its attempts like a mirror URL.
    if (AdvanceAfterFailure())
        SetNext(Step::kStartAttempt);
}

void CPlatformSession::DoAttemptRefused() {
    TVX_DCHECK(!request_.IsRunning() && !file_.IsValid());
    // A redirect target that cannot be opened ends its chain; the mirror URL
    // itself gets its attempts like any other failure.
    if (redirects_ > 0 ? AbandonRedirect() : AdvanceAfterFailure())
        SetNext(Step::kStartAttempt);
}

void CPlatformSession::DoRedirect() {
    if (redirect_.action == RedirectDecision::Action::Follow) {
        if (redirects_ == 0)
            mirrorAttempts_ = mirrors_.Attempts();
        ++redirects_;
        currentUrl_ = std::move(redirect_.target);
        // The target gets attempts of its own.
        mirrors_.SetAttempts(0);
        SetNext(Step::kStartAttempt);
        return;
    }
    if (redirect_.refusal == RedirectDecision::Refusal::NoLocation)
        WriteLogFormat("[TarvoLib] eNWHSC_HTTP_SEEOTHER  : %s", currentUrl_.c_str());
    else
        WriteLogFormat("[TarvoLib] Redirect Failed : %s", currentUrl_.c_str());
    if (AbandonRedirect())
        SetNext(Step::kStartAttempt);
}

void CPlatformSession::DoFileReceived() {
    if (current_->expected && !DigestMatches(*current_->expected, hash_)) {
        if (RejectUnverifiedFile())
            SetNext(Step::kStartAttempt);
        return;
    }
    if (current_->expected)
        WriteLogFormat("[TarvoLib] Verified : %s", current_->url.c_str());
    const size_t finished = static_cast<size_t>(entryIndex_);
    entries_[finished].state = FileState::Done;
    ++entryIndex_;
    const bool more = static_cast<size_t>(entryIndex_) < entries_.size();
    if (more) {
        current_ = &entries_[static_cast<size_t>(entryIndex_)];
        SetUpUrls();
        SetNext(Step::kStartAttempt);
    } else {
        current_ = nullptr;
        SetNext(Step::kFinished);
    }
    if (listener_)
        listener_->OnFileComplete(listenerContext_, entries_[finished]);
    if (!more && listener_)
        listener_->OnSessionComplete(listenerContext_);
}

void CPlatformSession::DoWriteFailed() {
    // Going on would leave a hole in the file and still report it complete.
    SetNext(Step::kFinished);
    if (listener_)
        listener_->OnSessionMessage(listenerContext_, kMessageWriteFailed, currentUrl_.c_str());
}

bool CPlatformSession::OpenTargetFile() {
    CloseFile();
    if (!IsSafeFileName(current_->name))
        return false;
    std::string path = current_->folder;
    if (path.back() != '/' && path.back() != '\\')
        path += '/';
    EnsureDirectoryPath(path);
    errno = 0;
    folder_ = platform::Directory::Open(path);
    path += current_->name;
    // Made anew (an existing file is replaced), without following a link,
    // and writable by its owner alone whatever the umask: no other user may
    // change a game file or the installer once it is checked.
    file_ = folder_.CreateNewFile(current_->name, 0644);
    if (!file_.IsValid()) {
        WriteLogFormat("[TarvoLib] CreateNewFile Failed(%d) : %s", errno, path.c_str());
        return false;
    }
    currentPath_ = path;
    // The bytes of the previous attempt left the file when it was created anew.
    writtenBytes_ -= current_->receivedBytes;
    current_->receivedBytes = 0;
    hash_.Reset();
    if (listener_)
        listener_->OnPathCreated(currentPath_.c_str(), listenerContext_);
    return true;
}

void CPlatformSession::CloseFile() {
    file_.Close();
    currentPath_.clear();
}

bool CPlatformSession::StartRequest() {
    mirrors_.CountAttempt();
    cpCQoS* registry = cpCQoS::Instance();
    cpCMutex* lock = registry ? registry->EngineLock() : nullptr;
    if (!lock)
        return false;
    std::lock_guard guard(*lock);
    HttpRequest::Options options;
    // The initial action may be unknown to the factory; the context is
    // registered either way, and the receive action replaces it below.
    options.actionType = kInitialActionType;
    options.connectTimeoutSeconds = kTimeoutSeconds;
    options.receiveTimeoutSeconds = kTimeoutSeconds;
    // Every attempt makes the file anew, so it always asks from the start.
    options.headerName = "Range";
    options.headerValue = "bytes=0-";
    options.prepare = [this, registry](cpCQoSContext& context) {
        // Without the budgeted receive action the transfer still runs, unthrottled.
        if (qv::Failed(context.SetAction(kReceiveActionType)))
            static_cast<void>(context.SetAction(cpQoSAction::kHigh));  // known to the factory
        const uint32_t limit = jobMode_ != 0 ? kFastReceiveLimit : kSlowReceiveLimit;
        // Fails only without an action, which the lines above made.
        static_cast<void>(context.SetActionParameter(cpQoSAction::kDirectionReceive, limit));
        // Within the second the last connection ended in, only what it left
        // may still be received: the limit holds for the session, not per
        // connection.
        if (carry_.valid && registry->ProcessBudget().second == carry_.second)
            static_cast<void>(
                context.SetActionParameter(cpQoSAction::kDirectionReceiveLeft, carry_.left));
        return true;
    };
    return request_.Start(currentUrl_.c_str(), this, options);
}

void CPlatformSession::ReleaseConnection(bool close) {
    cpCQoSContext* context = request_.Context();
    if (!context)
        return;
    if (const auto* own = cpCQoSOwnContextAction::From(context->Action());
        own && cpCQoS::Instance()) {
        carry_ =
            Carry{true, cpCQoS::Instance()->ProcessBudget().second, own->ReceiveBudget().budget};
    }
    if (close)
        request_.Stop(false);
    else
        request_.Drop();
}

void CPlatformSession::CloseConnection() {
    // The context's close reaches OnClose, which ends the attempt; hold it
    // over the call.
    if (qvSmartPtr<cpCQoSContext> context{request_.Context()})
        // Closing answers only whether anything was still open.
        static_cast<void>(context->Close());
}

bool CPlatformSession::AdvanceAfterFailure() {
    if (mirrors_.HasAttemptLeft())
        return true;
    if (mirrors_.NextMirror()) {
        currentUrl_ = mirrors_.Url();
        redirects_ = 0;
        return true;
    }
    WriteLogFormat("[TarvoLib] TryMax Over : %s", currentUrl_.c_str());
    Fail();
    return false;
}

bool CPlatformSession::AbandonRedirect() {
    if (redirects_ > 0)
        mirrors_.SetAttempts(mirrorAttempts_);
    redirects_ = 0;
    currentUrl_ = mirrors_.Url();
    return AdvanceAfterFailure();
}

void CPlatformSession::Fail() {
    ReleaseConnection(true);
    CloseFile();
    SetNext(Step::kFinished);
    if (listener_)
        listener_->OnSessionError(listenerContext_, currentUrl_.c_str());
}

void CPlatformSession::OnResponseHeader(uint32_t) {
    qvIHttpClientExLayer* layer = request_.Layer();
    if (!layer || !AwaitingLayer())
        return;
    int32_t status = 0;
    int64_t length = 0;
    layer->GetStatusCode(status);
    layer->GetContentLength(length);
    switch (status) {
        case 200:
        case 206: {
            qvCString declared;
            const bool announced =
                length > 0 ||
                (qv::Succeeded(layer->GetResponseHeader("Content-Length:", declared)) &&
                 !declared.IsEmpty());
            const int64_t announcedSize = length > 0 ? length : 0;
            const int64_t signedSize = SignedSize(*current_);
            if (announced && signedSize >= 0 && announcedSize != signedSize) {
                // Not the file that was signed: a broken mirror, and nothing
                // of its body is taken.
                WriteLogFormat("[TarvoLib] Length Mismatch(%" PRId64 ", signed %" PRId64 ") : %s",
                               announcedSize, signedSize, currentUrl_.c_str());
                CloseConnection();
                return;
            }
            if (length > 0) {
                current_->size = announcedSize;
                return;
            }
            // An announced empty body is a complete empty file; without a
            // length the body runs until the close, which counts as a failure.
            if (announced) {
                current_->size = 0;
                ReceivedFile();
            }
            return;
        }
        case 416:
            ReceivedFile();
            return;
        case 302:
        case 303:
            redirect_ = DecideRedirect(status, HttpRequest::Location(*layer), currentUrl_,
                                       redirects_);
            ReleaseConnection(true);
            CloseFile();
            EndAttempt(Step::kRedirect);
            return;
        default:
            CloseConnection();
            return;
    }
}

int32_t CPlatformSession::OnReceiveData(uint32_t, const uint8_t* data, uint32_t length) {
    if (!file_.IsValid() || !AwaitingLayer())
        return static_cast<int32_t>(length);
    if (!FitsSignedSize(*current_, current_->BytesPresent(), length)) {
        // A body without a length, or longer than it said, would otherwise
        // fill the disk: nothing past the signed size is written.
        WriteLogFormat("[TarvoLib] Body Over Signed Size(%" PRId64 ") : %s", SignedSize(*current_),
                       currentUrl_.c_str());
        ReleaseConnection(true);
        CloseFile();
        EndAttempt(Step::kAttemptFailed);
        return static_cast<int32_t>(length);
    }
    size_t written = 0;
    if (length > 0)
        file_.Write(data, length, &written);
    // A partly written chunk is in the file: count it, so that the counts
    // match the file when the transfer stops.
    current_->receivedBytes += static_cast<int64_t>(written);
    reportBytes_[static_cast<size_t>(entryIndex_)] += static_cast<int64_t>(written);
    writtenBytes_ += static_cast<int64_t>(written);
    if (written != length) {
        ReleaseConnection(true);
        CloseFile();
        EndAttempt(Step::kWriteFailed);
        return static_cast<int32_t>(length);
    }
    if (current_->expected)
        hash_.Update(data, written);
    if (listener_)
        listener_->OnSessionProgress(listenerContext_);
    return static_cast<int32_t>(length);
}

void CPlatformSession::OnReceiveComplete(uint32_t) {
    if (request_.IsRunning() && AwaitingLayer())
        ReceivedFile();
}

void CPlatformSession::ReceivedFile() {
    CloseFile();
    ReleaseConnection(true);
    EndAttempt(Step::kFileReceived);
}

bool CPlatformSession::RejectUnverifiedFile() {
    // A file that is not what the publisher signed is never left to be run.
    folder_.Remove(current_->name);
    writtenBytes_ -= current_->receivedBytes;
    current_->receivedBytes = 0;
    if (++current_->verifyFailures >= retry::kFetchesPerSignedFile) {
        WriteLogFormat("[TarvoLib] Verify Failed : %s", current_->url.c_str());
        Fail();
        return false;
    }
    WriteLogFormat("[TarvoLib] Verify Failed, Retry : %s", current_->url.c_str());
    SetUpUrls();
    return true;
}

void CPlatformSession::OnClose(uint32_t) {
    if (!request_.IsRunning() || !AwaitingLayer())
        return;
    ReleaseConnection(false);
    CloseFile();
    EndAttempt(Step::kAttemptFailed);
}

void CPlatformSession::OnConnectTimeout(uint32_t) {
    if (AwaitingLayer())
        CloseConnection();
}

void CPlatformSession::OnReceiveTimeout(uint32_t) {
    if (AwaitingLayer())
        CloseConnection();
}

size_t CPlatformSession::ExportReportRecords(ReportRecord* records, size_t capacity) const {
    size_t count = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (reportBytes_[i] <= 0)
            continue;
        if (records && count < capacity) {
            const FileEntry& entry = entries_[i];
            const size_t nameLength = strnlen(entry.jobName, sizeof entry.jobName);
            records[count] = MakeReportRecord(std::string_view(entry.jobName, nameLength),
                                              entry.url, reportBytes_[i]);
        }
        ++count;
    }
    return count;
}
