#pragma once

#include <cstdint>
#include <string_view>

#include "util/MirrorList.h"

// How the library's HTTP sessions retry: the numbers every session kind uses,
// with their reasons. Retries belong to the sessions: the HTTP layer makes one
// request and reports how it ended, never asks again by itself.
//
// What counts as one failed attempt on a mirror: a connection that closes or
// times out before a usable answer, an answer with any status but the one the
// session wants (a 302 or 303 is followed, and its chain counts as one
// attempt on the mirror it started from), an answer whose length cannot be
// used, and a URL the HTTP layer refuses before anything is sent.
namespace retry {

// Attempts per mirror URL before the next mirror is asked. A dropped
// connection or a busy server usually answers on a second or third try; more
// only delays the mirror that works.
inline constexpr int32_t kAttemptsPerUrl = 3;

// Redirects followed from one URL. Our servers chain one or two; a loop
// reaches the limit and ends as one failed attempt.
inline constexpr int32_t kMaxRedirects = 16;

// Connect and receive timeout of the direct download and its size check: a
// mirror that says nothing for this long is given up for the next attempt.
inline constexpr int32_t kTimeoutSeconds = 3;

// A signed file whose bytes do not match is fetched this many times in all,
// from its first mirror each time; then it fails. Once more covers a mirror
// that served a damaged copy; a second mismatch is not bad luck.
inline constexpr int32_t kFetchesPerSignedFile = 2;

// A URL the HTTP layer refused at once is one failed attempt; the next runs
// after this delay, so the owner never hears of it inside its own call.
inline constexpr uint32_t kRefusedRetryDelayMs = 100;

// The mirrors of a file's URL text, with kAttemptsPerUrl each.
[[nodiscard]] inline MirrorAttempts MirrorsOf(std::string_view urlText) {
    return MirrorAttempts(SplitMirrors(urlText), kAttemptsPerUrl);
}

}  // namespace retry
