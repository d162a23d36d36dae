#include "library/sessions/CContentLengthCheckSession.h"

#include <cstdio>

#include "library/common/Log.h"
#include "ostra/norvikqos/core/cpCQoSContext.h"

CContentLengthCheckSession::CContentLengthCheckSession(
    int32_t index, const char* url, IContentLengthCheckSessionEventListener* checker)
    : CSizeCheckSession(cpCQoSContext::kDefaultConnectTimeout), index_(index), checker_(checker) {
    SetMirrors(url ? url : "");
}

void CContentLengthCheckSession::Start() {
    Attempt();
}

void CContentLengthCheckSession::OnLength(int64_t length) {
    length_ = length > 0 ? length : 0;
    if (checker_)
        checker_->OnLengthChecked(index_, length_);
}

void CContentLengthCheckSession::OnAttemptFailed(Failure failure, int32_t status) {
    switch (failure) {
        case Failure::Closed:
            failureReason_ = "Closed";
            break;
        case Failure::ConnectTimeout:
            failureReason_ = "ConnectTimeout";
            // Logged before the next attempt, which may end the check (and this
            // session), so the line comes before the check's outcome.
            WriteLogFormat("[TarvoLib] CLCS CT(file:%d)", index_);
            break;
        case Failure::ReceiveTimeout:
            failureReason_ = "RecvTimeout";
            WriteLogFormat("[TarvoLib] CLCS RT(file:%d)", index_);
            break;
        case Failure::Status: {
            char reason[32];
            std::snprintf(reason, sizeof reason, "ResCode:%d", status);
            failureReason_ = reason;
            break;
        }
    }
}

void CContentLengthCheckSession::OnMirrorsExhausted() {
    WriteLogFormat("[TarvoLib] ContentLength Check Failed reason:%s file:%d url:%s",
                   failureReason_.c_str(), index_, Url().c_str());
    // The checker destroys this session inside the call; the text must
    // outlive it.
    const std::string url = Url();
    if (checker_)
        checker_->OnLengthCheckFailed(index_, url.c_str());
}

void CContentLengthCheckSession::OnUnreachable(bool) {
    failureReason_ = "HostUnreach";
    WriteLogFormat("[TarvoLib] CLCS HU(file:%d)", index_);
    // A redirect target that cannot be reached is one failed attempt: the
    // next goes back to the mirror. Another mirror may still be reached; only
    // the last one ends the check.
    if (LeaveRedirect() || NextMirror()) {
        Attempt();
        return;
    }
    if (checker_)
        checker_->OnLengthCheckUnreachable(index_);
}
