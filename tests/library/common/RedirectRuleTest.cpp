/*
 * Drives DecideRedirect through a table of rows, each giving a status code, a Location value, the
 * URL that answered and the number of redirects already followed. For each row it checks the
 * action and the refusal reason, and for followed redirects it also checks the resolved target.
 * The rows fall into three groups: answers that are not redirects, redirects that are followed,
 * and redirects that are refused.
 */
#include <gtest/gtest.h>

#include "library/common/RedirectRule.h"
#include "library/common/RetryPolicy.h"

namespace {

using Action = RedirectDecision::Action;
using Refusal = RedirectDecision::Refusal;

TEST(RedirectRule, DecidesEveryAnswer) {
    // A redirect is still followed with limit - 1 redirects already taken, and refused from limit
    // onwards.
    const int32_t limit = retry::kMaxRedirects;
    const struct {
        int32_t status;
        const char* location;
        const char* current;
        int32_t redirects;
        Action action;
        Refusal refusal;
        const char* target;
    } cases[] = {
        // Only 302 and 303 are redirects; the rest are answers.
        {200, "/x", "http://h/a", 0, Action::NotRedirect, Refusal::None, ""},
        {301, "/x", "http://h/a", 0, Action::NotRedirect, Refusal::None, ""},
        {307, "/x", "http://h/a", 0, Action::NotRedirect, Refusal::None, ""},
        {308, "/x", "http://h/a", 0, Action::NotRedirect, Refusal::None, ""},
        {404, "", "http://h/a", 0, Action::NotRedirect, Refusal::None, ""},
        // Followed, relative targets against the URL that answered.
        {302, "http://m/f", "http://h/a", 0, Action::Follow, Refusal::None, "http://m/f"},
        {303, "sub/../g?v=1", "http://h/d/a", 0, Action::Follow, Refusal::None, "http://h/d/g?v=1"},
        {302, "//m/f", "https://h/a", 0, Action::Follow, Refusal::None, "https://m/f"},
        {302, "https://m/f", "http://h/a", 0, Action::Follow, Refusal::None, "https://m/f"},
        {302, "/f", "http://h/a", limit - 1, Action::Follow, Refusal::None, "http://h/f"},
        // Refused: the request has failed.
        {302, "", "http://h/a", 0, Action::Refuse, Refusal::NoLocation, ""},
        {302, "/f", "http://h/a", limit, Action::Refuse, Refusal::Limit, ""},
        {302, "/f", "http://h/a", limit + 5, Action::Refuse, Refusal::Limit, ""},
        {302, "http://h/f", "https://h/a", 0, Action::Refuse, Refusal::SchemeLowered, ""},
        {303, "HTTP://h/f", "HTTPS://h/a", 0, Action::Refuse, Refusal::SchemeLowered, ""},
        {303, "ftp://h/f", "http://h/a", 0, Action::Refuse, Refusal::Unusable, ""},
        {302, "http://:80/f", "http://h/a", 0, Action::Refuse, Refusal::Unusable, ""},
        {302, "/f", "not a url", 0, Action::Refuse, Refusal::Unusable, ""},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels any failure with the row's status, location and URL.
        SCOPED_TRACE(std::to_string(c.status) + " " + c.location + " from " + c.current);
        const RedirectDecision d = DecideRedirect(c.status, c.location, c.current, c.redirects);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.refusal, c.refusal);
        // The target is compared only for Follow rows; all other rows leave it unchecked.
        if (c.action == Action::Follow) {
            EXPECT_EQ(d.target, c.target);
        }
    }
}

}  // namespace
