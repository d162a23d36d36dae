#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/common/DeferredCall.h"
#include "library/common/RedirectRule.h"
#include "library/common/RetryPolicy.h"
#include "library/sessions/HttpRequest.h"
#include "ostra/norvikqos/http/qvIHttpClientExLayer.h"

// The attempts of one size check, shared by the host's length check and the
// direct downloader's file size check: each attempt is a GET whose answer
// header is read and whose connection is dropped before the body, over the
// mirrors of a URL text ("|" between them, retry::kAttemptsPerUrl each), with
// 302 and 303 followed as DecideRedirect says (a redirect uses an attempt).
// What an answer's length, a failed attempt, an exhausted list or a host that
// cannot be reached means differs between the two kinds, so each decides
// those in the hooks below; everything else happens here once. Runs on the
// worker thread under the engine lock.
//
// Every hook is the last thing this class does in that turn, so a hook may
// end in a call that destroys the session.
class CSizeCheckSession : public nwIHttpClientExEventListener {
  public:
    // The listener's nine slots come first, then the destructor: the slot
    // order both session kinds keep.
    void OnConnect(uint32_t) override {}
    void OnResponseHeader(uint32_t context) override;
    int32_t OnReceiveData(uint32_t context, const uint8_t* data, uint32_t length) override;
    void OnReceiveComplete(uint32_t) override {}
    void OnSendComplete(uint32_t) override {}
    void OnClose(uint32_t context) override;
    void OnConnectTimeout(uint32_t context) override;
    void OnReceiveTimeout(uint32_t context) override;
    void OnHostUnreachable(uint32_t context) override;
    virtual ~CSizeCheckSession();

    CSizeCheckSession(const CSizeCheckSession&) = delete;
    CSizeCheckSession& operator=(const CSizeCheckSession&) = delete;

    // Releases the connection; the owner hears nothing more.
    void Stop();

    // Attempts on the current mirror.
    [[nodiscard]] int32_t Attempts() const { return mirrors_.Attempts(); }
    [[nodiscard]] int32_t UrlIndex() const { return static_cast<int32_t>(mirrors_.Index()); }
    // The current mirror.
    [[nodiscard]] const std::string& Url() const { return mirrors_.Url(); }
    [[nodiscard]] const std::string& RedirectUrl() const { return redirect_.Url(); }
    [[nodiscard]] const std::vector<std::string>& UrlList() const { return mirrors_.Mirrors(); }

  protected:
    // How an attempt ended short of a 200 answer.
    enum class Failure { Closed, ConnectTimeout, ReceiveTimeout, Status };

    // connectTimeoutSeconds: the kinds differ (the length check keeps the
    // context's default).
    explicit CSizeCheckSession(int32_t connectTimeoutSeconds);

    // Sets the mirrors from urlText. An empty text still goes through the
    // attempts, so that its failure is reported like every other one.
    void SetMirrors(std::string_view urlText);
    // Starts the next attempt: on this mirror while it has attempts left,
    // else on the next one; after the last, OnMirrorsExhausted.
    void Attempt();
    // A mirror that cannot be reached at all gives way at once; false, with
    // nothing changed, after the last.
    [[nodiscard]] bool NextMirror();
    // Drops the redirect chain, so that the next attempt asks the mirror;
    // false when there was none.
    bool LeaveRedirect();

    // A 200 answer with its Content-Length (0 or less when it had none). The
    // connection is already released.
    virtual void OnLength(int64_t length) = 0;
    // An attempt ended without a 200 answer (status is the answer's, 0 for
    // none); the next attempt follows this call, so the hook must not end the
    // session.
    virtual void OnAttemptFailed(Failure, int32_t /*status*/) {}
    // Every mirror has had its attempts.
    virtual void OnMirrorsExhausted() = 0;
    // The host could not be reached: refusedAtOnce when the HTTP layer turned
    // the URL down before anything was sent (that outcome is delivered from a
    // timer, so that the owner never hears of it inside its own call).
    virtual void OnUnreachable(bool refusedAtOnce) = 0;

  private:
    // The URL asked now: the mirror, or where its redirects led.
    [[nodiscard]] const std::string& Target() const { return redirect_.Target(mirrors_.Url()); }
    void AttemptFailed(Failure failure, int32_t status);
    static void OnRefusedTimer(void* self);

    int32_t connectTimeoutSeconds_;
    MirrorAttempts mirrors_;
    RedirectChain redirect_;
    HttpRequest request_;
    DeferredCall refused_;
};
