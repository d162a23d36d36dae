#include "library/sessions/CContentLengthCheckSession.h"

#include <cstdio>

#include "library/common/Log.h"
#include "ostra/norvikqos/core/cpCQoSContext.h"
#include "library/common/RedirectRule.h"

CContentLengthCheckSession::CContentLengthCheckSession(
    int32_t index, const char* url, IContentLengthCheckSessionEventListener* checker)
    : index_(index), checker_(checker) {
    // Without any URL the attempts still run, so that the check hears of it.
    mirrors_ = retry::MirrorsOf(url ? url : "");
}

CContentLengthCheckSession::~CContentLengthCheckSession() {
    Stop();
}

void CContentLengthCheckSession::Start() {
    Attempt();
}

void CContentLengthCheckSession::Stop() {
    refused_.Cancel();
    request_.Stop(false);
}

bool CContentLengthCheckSession::NextMirror() {
    if (!mirrors_.NextMirror())
        return false;
    redirect_.Clear();
    return true;
}

void CContentLengthCheckSession::Attempt() {
    if (!mirrors_.HasAttemptLeft() && !NextMirror()) {
        WriteLogFormat("[TarvoLib] ContentLength Check Failed reason:%s file:%d url:%s",
                       failureReason_.c_str(), index_, Url().c_str());
        // The checker destroys this session inside the call; the text must
        // outlive it.
        const std::string url = Url();
        if (checker_)
            checker_->OnLengthCheckFailed(index_, url.c_str());
        return;
    }
    mirrors_.CountAttempt();
    if (request_.IsRunning())
        return;
    HttpRequest::Options options;
    options.connectTimeoutSeconds = cpCQoSContext::kDefaultConnectTimeout;
    options.receiveTimeoutSeconds = kReceiveTimeoutSeconds;
    if (request_.Start(Target().c_str(), this, options))
        return;
    // The layer refused the URL (no scheme it knows, a name that does not
    // resolve): no connection will ever report. The outcome follows from a
    // timer, so that the checker never hears of it inside its own call.
    request_.Stop(false);
    if (refused_.Schedule(retry::kRefusedRetryDelayMs, &OnRefusedTimer, this))
        return;
    Unreachable();
}

void CContentLengthCheckSession::OnRefusedTimer(void* self) {
    static_cast<CContentLengthCheckSession*>(self)->Unreachable();
}

void CContentLengthCheckSession::Unreachable() {
    failureReason_ = "HostUnreach";
    WriteLogFormat("[TarvoLib] CLCS HU(file:%d)", index_);
    // A redirect target that cannot be reached is one failed attempt: the
    // next goes back to the mirror. Another mirror may still be reached; only
    // the last one ends the check.
    if (!redirect_.Empty()) {
        redirect_.Clear();
        Attempt();
        return;
    }
    if (NextMirror()) {
        Attempt();
        return;
    }
    if (checker_)
        checker_->OnLengthCheckUnreachable(index_);
}

void CContentLengthCheckSession::OnResponseHeader(uint32_t) {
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
        length_ = length > 0 ? length : 0;
        if (checker_)
            checker_->OnLengthChecked(index_, length_);
        return;
    }
    char reason[32];
    std::snprintf(reason, sizeof reason, "ResCode:%d", status);
    failureReason_ = reason;
    // A redirect uses an attempt; a target that no request could open leaves
    // the next attempt on the mirror itself.
    redirect_.Apply(DecideRedirect(status, location, Target(), redirect_.Count()));
    Attempt();
}

int32_t CContentLengthCheckSession::OnReceiveData(uint32_t, const uint8_t*, uint32_t length) {
    return static_cast<int32_t>(length);
}

void CContentLengthCheckSession::OnClose(uint32_t) {
    failureReason_ = "Closed";
    request_.Drop();
    Attempt();
}

void CContentLengthCheckSession::OnConnectTimeout(uint32_t) {
    failureReason_ = "ConnectTimeout";
    request_.Stop(false);
    // Logged before the next attempt, which may end the check (and this
    // session), so the line comes before the check's outcome.
    WriteLogFormat("[TarvoLib] CLCS CT(file:%d)", index_);
    Attempt();
}

void CContentLengthCheckSession::OnReceiveTimeout(uint32_t) {
    failureReason_ = "RecvTimeout";
    request_.Stop(false);
    WriteLogFormat("[TarvoLib] CLCS RT(file:%d)", index_);
    Attempt();
}

void CContentLengthCheckSession::OnHostUnreachable(uint32_t) {
    request_.Stop(false);
    Unreachable();
}
