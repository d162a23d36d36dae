#include "library/sessions/CSizeCheckSession.h"

CSizeCheckSession::CSizeCheckSession(int32_t connectTimeoutSeconds)
    : connectTimeoutSeconds_(connectTimeoutSeconds) {}

CSizeCheckSession::~CSizeCheckSession() {
    Stop();
}

void CSizeCheckSession::Stop() {
    refused_.Cancel();
    request_.Stop(false);
}

void CSizeCheckSession::SetMirrors(std::string_view urlText) {
    mirrors_ = retry::MirrorsOf(urlText);
    redirect_.Clear();
}

bool CSizeCheckSession::NextMirror() {
    if (!mirrors_.NextMirror())
        return false;
    redirect_.Clear();
    return true;
}

bool CSizeCheckSession::LeaveRedirect() {
    if (redirect_.Empty())
        return false;
    redirect_.Clear();
    return true;
}

void CSizeCheckSession::Attempt() {
    if (!mirrors_.HasAttemptLeft() && !NextMirror()) {
        OnMirrorsExhausted();
        return;
    }
    // One attempt at a time: a refused URL's timer is an attempt still
    // running.
    if (request_.IsRunning() || refused_.Pending())
        return;
    mirrors_.CountAttempt();
    HttpRequest::Options options;
    options.connectTimeoutSeconds = connectTimeoutSeconds_;
    options.receiveTimeoutSeconds = retry::kTimeoutSeconds;
    if (request_.Start(Target().c_str(), this, options))
        return;
    // The layer refused the URL (no scheme it knows, a name that does not
    // resolve): no connection will ever report.
    request_.Stop(false);
    if (refused_.Schedule(retry::kRefusedRetryDelayMs, &OnRefusedTimer, this))
        return;
    OnUnreachable(true);
}

void CSizeCheckSession::OnRefusedTimer(void* self) {
    static_cast<CSizeCheckSession*>(self)->OnUnreachable(true);
}

void CSizeCheckSession::AttemptFailed(Failure failure, int32_t status) {
    OnAttemptFailed(failure, status);
    Attempt();
}

void CSizeCheckSession::OnResponseHeader(uint32_t) {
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
        OnLength(length);
        return;
    }
    // A redirect uses an attempt; a target that no request could open leaves
    // the next attempt on the mirror itself. Any other answer is one failed
    // attempt on this mirror, like a close.
    redirect_.Apply(DecideRedirect(status, location, Target(), redirect_.Count()));
    AttemptFailed(Failure::Status, status);
}

int32_t CSizeCheckSession::OnReceiveData(uint32_t, const uint8_t*, uint32_t length) {
    // The body is never wanted.
    request_.Stop(false);
    return static_cast<int32_t>(length);
}

void CSizeCheckSession::OnClose(uint32_t) {
    request_.Drop();
    AttemptFailed(Failure::Closed, 0);
}

void CSizeCheckSession::OnConnectTimeout(uint32_t) {
    request_.Stop(false);
    AttemptFailed(Failure::ConnectTimeout, 0);
}

void CSizeCheckSession::OnReceiveTimeout(uint32_t) {
    request_.Stop(false);
    AttemptFailed(Failure::ReceiveTimeout, 0);
}

void CSizeCheckSession::OnHostUnreachable(uint32_t) {
    request_.Stop(false);
    OnUnreachable(false);
}
