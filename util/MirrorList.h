#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A file's URL text names its mirrors in the order they are asked, separated
// by "|". The direct path and the engine read the same text, so both split it
// here. An empty piece ("a||b", a leading or trailing "|") names no mirror.
[[nodiscard]] std::vector<std::string> SplitMirrors(std::string_view text);

// Where a file stands among its mirrors: the mirror being asked and the
// attempts made on it. Every failed attempt (a close or timeout before the
// answer, an answer that cannot be used) counts on the current mirror; when a
// mirror has had its attempts the next one is asked, with a fresh count, and
// the file fails only after the last. Plain data, no I/O: the sessions and the
// engine's transfers decide what failed, this decides what comes next.
class MirrorAttempts {
  public:
    MirrorAttempts() = default;
    // A list without any mirror holds one empty URL, so that its attempts
    // still run and its failure is reported like any other.
    MirrorAttempts(std::vector<std::string> mirrors, int attemptsPerUrl);

    [[nodiscard]] const std::string& Url() const { return mirrors_[index_]; }
    [[nodiscard]] std::size_t Index() const { return index_; }
    [[nodiscard]] const std::vector<std::string>& Mirrors() const { return mirrors_; }
    // Attempts made on the current mirror.
    [[nodiscard]] int Attempts() const { return attempts_; }
    [[nodiscard]] bool HasAttemptLeft() const { return attempts_ < attemptsPerUrl_; }

    void CountAttempt() { ++attempts_; }
    // A redirect chain that gave up goes back to the count its mirror had.
    void SetAttempts(int attempts) { attempts_ = attempts; }
    // After a failed attempt: true when another is due, on this mirror or the
    // next; false when the last mirror has had its attempts.
    [[nodiscard]] bool AdvanceAfterFailure() { return HasAttemptLeft() || NextMirror(); }
    // Gives the current mirror up at once (it cannot be reached at all);
    // false, with nothing changed, after the last.
    [[nodiscard]] bool NextMirror();
    // Back to the first mirror with a fresh count.
    void Restart();

  private:
    std::vector<std::string> mirrors_{std::string()};
    std::size_t index_ = 0;
    int attempts_ = 0;
    int attemptsPerUrl_ = 1;
};
