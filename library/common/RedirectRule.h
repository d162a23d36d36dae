#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a session does with an answer: follow it to a new URL, refuse it (the
// request has failed), or carry on with the answer itself. Only 302 and 303
// are followed; the other 3xx statuses are answers like any other. The one
// place that decides; every session asks it.
struct RedirectDecision {
    enum class Action { NotRedirect, Follow, Refuse };
    enum class Refusal {
        None,
        NoLocation,     // no Location header, or an empty one
        Limit,          // kMaxRedirects already followed (a loop ends here)
        SchemeLowered,  // from https to anything else
        Unusable,       // no URL could be made of it, or not one we can open
    };
    Action action = Action::NotRedirect;
    Refusal refusal = Refusal::None;
    // With Follow: the absolute URL to ask next.
    std::string target;
};

// status and location are the answer's; currentUrl is the URL that gave it
// (relative targets resolve against it); redirects is how many were followed
// since the URL the chain started from.
[[nodiscard]] RedirectDecision DecideRedirect(int32_t status, std::string_view location,
                                              std::string_view currentUrl, int32_t redirects);

// Where a mirror's redirects have led: the sessions that ask a mirror
// several times keep the chain between attempts, so that the next attempt
// goes to the target, and a refused redirect sends it back to the mirror.
class RedirectChain {
  public:
    // The URL to ask now: the chain's end, or the mirror itself.
    [[nodiscard]] const std::string& Target(const std::string& mirror) const {
        return target_.empty() ? mirror : target_;
    }
    [[nodiscard]] const std::string& Url() const { return target_; }
    [[nodiscard]] int32_t Count() const { return count_; }
    [[nodiscard]] bool Empty() const { return target_.empty(); }
    // Follows a decision for the chain: Follow moves on, Refuse goes back to
    // the mirror, an answer that is no redirect leaves it as it is.
    void Apply(RedirectDecision decision);
    void Clear() {
        target_.clear();
        count_ = 0;
    }

  private:
    std::string target_;
    int32_t count_ = 0;
};
