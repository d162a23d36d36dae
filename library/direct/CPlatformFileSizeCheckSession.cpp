#include "library/direct/CPlatformFileSizeCheckSession.h"

#include "library/api/TarvoLib.h"
#include "library/common/RedirectRule.h"
#include "platform/FileSystem.h"

CPlatformFileSizeCheckSession::CPlatformFileSizeCheckSession(
    IPlatformFileSizeCheckSessionEventListener* listener)
    : listener_(listener) {}

CPlatformFileSizeCheckSession::~CPlatformFileSizeCheckSession() {
    Stop();
}

void CPlatformFileSizeCheckSession::Start(FileEntry* entry) {
    entry_ = entry;
    // An entry without any URL still goes through the attempts, so that its
    // failure is reported like every other one.
    mirrors_ = retry::MirrorsOf(entry->url);
    redirect_.Clear();
    Try();
}

void CPlatformFileSizeCheckSession::Stop() {
    refused_.Cancel();
    request_.Stop(false);
}

void CPlatformFileSizeCheckSession::Try() {
    if (!mirrors_.HasAttemptLeft()) {
        redirect_.Clear();
        if (!mirrors_.NextMirror()) {
            Fail(tarvo::message::kDownloadFailed);
            return;
        }
    }
    if (request_.IsRunning() || refused_.Pending())
        return;
    mirrors_.CountAttempt();
    HttpRequest::Options options;
    options.connectTimeoutSeconds = kTimeoutSeconds;
    options.receiveTimeoutSeconds = kTimeoutSeconds;
    if (request_.Start(Target().c_str(), this, options))
        return;
    // The layer refused the URL (no scheme it knows, a name that does not
    // resolve): that attempt failed, and the next one runs from a timer. A
    // redirect target that cannot be reached is not asked again: the next
    // attempt goes back to the mirror.
    request_.Stop(false);
    redirect_.Clear();
    if (refused_.Schedule(retry::kRefusedRetryDelayMs, &OnRefusedTimer, this))
        return;
    Try();
}

void CPlatformFileSizeCheckSession::OnRefusedTimer(void* self) {
    static_cast<CPlatformFileSizeCheckSession*>(self)->Try();
}

void CPlatformFileSizeCheckSession::Retry() {
    request_.Stop(false);
    Try();
}

void CPlatformFileSizeCheckSession::Fail(int32_t code) {
    // The checker may destroy this session inside the call; the text must
    // outlive it.
    const std::string url = entry_->url.substr(0, kMaxReportedUrl);
    if (listener_)
        listener_->OnEntrySizeCheckFailed(this, code, url.c_str());
}

void CPlatformFileSizeCheckSession::OnResponseHeader(uint32_t) {
    qvIHttpClientExLayer* layer = request_.Layer();
    if (!layer)
        return;
    int32_t status = 0;
    int64_t length = 0;
    layer->GetStatusCode(status);
    layer->GetContentLength(length);
    const std::string location = HttpRequest::Location(*layer);
    request_.Stop(false);
    if (status == 200) {
        // Without a length the file could not be downloaded from this mirror
        // either; another mirror may know it.
        if (length <= 0) {
            Try();
            return;
        }
        // The file must fit with room to spare, the rule of every other free
        // space check of the library; a failed query counts as no room.
        if (platform::FreeBytes(entry_->folder) <= length) {
            Fail(tarvo::message::kDiskFull);
            return;
        }
        entry_->size = length;
        if (listener_)
            listener_->OnEntrySizeChecked(this);
        return;
    }
    // A redirect uses an attempt; a target that no request could open leaves
    // the next attempt on the mirror itself.
    redirect_.Apply(DecideRedirect(status, location, Target(), redirect_.Count()));
    // Any other answer is one failed attempt on this mirror, like a close.
    Try();
}

int32_t CPlatformFileSizeCheckSession::OnReceiveData(uint32_t, const uint8_t*, uint32_t length) {
    // The body is never wanted.
    request_.Stop(false);
    return static_cast<int32_t>(length);
}

void CPlatformFileSizeCheckSession::OnClose(uint32_t) {
    request_.Drop();
    Try();
}

void CPlatformFileSizeCheckSession::OnConnectTimeout(uint32_t) {
    Retry();
}

void CPlatformFileSizeCheckSession::OnReceiveTimeout(uint32_t) {
    Retry();
}

void CPlatformFileSizeCheckSession::OnHostUnreachable(uint32_t) {
    // The connect failure that follows would end this attempt as well.
    Retry();
}
