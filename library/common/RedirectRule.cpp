/*
 * Decides whether an HTTP answer is a redirect to follow and keeps the chain of followed targets.
 * DecideRedirect checks the status, the Location header, the redirect limit, resolution against
 * the current URL and an https downgrade, in that order. RedirectChain::Apply then moves on to the
 * target or clears back to the mirror.
 */
#include "library/common/RedirectRule.h"

#include <cctype>

#include "library/common/RetryPolicy.h"
#include "ostra/norvikqos/http/ResolveLocation.h"

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

RedirectDecision Refuse(RedirectDecision::Refusal why) {
    RedirectDecision decision;
    decision.action = RedirectDecision::Action::Refuse;
    decision.refusal = why;
    return decision;
}

}  // namespace

RedirectDecision DecideRedirect(int32_t status, std::string_view location,
                                std::string_view currentUrl, int32_t redirects) {
    if (status != 302 && status != 303)
        return {};
    if (location.empty())
        return Refuse(RedirectDecision::Refusal::NoLocation);
    // With kMaxRedirects 16, a chain at 15 may still follow one more and reach 16; any redirect
    // after that is refused.
    if (redirects >= retry::kMaxRedirects)
        return Refuse(RedirectDecision::Refusal::Limit);
    RedirectDecision decision;
    if (qv::Failed(ResolveLocation(currentUrl, location, decision.target))) {
        // The resolver refuses a lowered scheme too; say which it was.
        const bool lowered = StartsWithNoCase(currentUrl, "https:") &&
                             StartsWithNoCase(location, "http:");
        return Refuse(lowered ? RedirectDecision::Refusal::SchemeLowered
                              : RedirectDecision::Refusal::Unusable);
    }
    // Checked again on the resolved target, so an https URL that leads to any other scheme is
    // refused even when the resolver accepted it.
    if (StartsWithNoCase(currentUrl, "https:") && !StartsWithNoCase(decision.target, "https:"))
        return Refuse(RedirectDecision::Refusal::SchemeLowered);
    decision.action = RedirectDecision::Action::Follow;
    return decision;
}

void RedirectChain::Apply(RedirectDecision decision) {
    if (decision.action == RedirectDecision::Action::Follow) {
        target_ = std::move(decision.target);
        ++count_;
    } else if (decision.action == RedirectDecision::Action::Refuse) {
        Clear();
    }
}
