#pragma once

#include <cstdint>
#include <string>

#include "library/sessions/CSizeCheckSession.h"
#include "library/sessions/IContentLengthCheckSessionEventListener.h"

// Learns the Content-Length of one file for the host's size check. The URL
// text is a mirror list: each mirror gets its attempts (CSizeCheckSession),
// and a mirror that cannot be reached at all gives way at once (a redirect
// target that cannot be opened fails one attempt); the check fails only with
// the last mirror.
class CContentLengthCheckSession final : public CSizeCheckSession {
  public:
    // url: mirror URLs separated by "|", asked in order.
    CContentLengthCheckSession(int32_t index, const char* url,
                               IContentLengthCheckSessionEventListener* checker);

    // The first attempt. The outcome always arrives later, from the network or
    // a timer, never inside this call.
    void Start();

    [[nodiscard]] int32_t Index() const { return index_; }
    [[nodiscard]] int64_t Length() const { return length_; }
    [[nodiscard]] const std::string& FailureReason() const { return failureReason_; }

  private:
    void OnLength(int64_t length) override;
    void OnAttemptFailed(Failure failure, int32_t status) override;
    void OnMirrorsExhausted() override;
    void OnUnreachable(bool refusedAtOnce) override;

    int32_t index_ = -1;
    int64_t length_ = 0;
    std::string failureReason_;
    IContentLengthCheckSessionEventListener* checker_ = nullptr;
};
