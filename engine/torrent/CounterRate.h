#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace engine::torrent {

// The rate of a growing byte count over its last two sampling intervals, by
// the times the samples were taken: a tick that comes late (the loop was busy)
// spans more time, and must not read as a faster link.
class CounterRate {
  public:
    using Clock = std::chrono::steady_clock;

    // Spans shorter than this give no rate: a burst over a few milliseconds
    // (the first tick right after the count began) is no link's rate. Two
    // ticks of half a second are never shorter.
    static constexpr auto kShortestSpan = std::chrono::milliseconds(900);

    // Takes the count at a time; returns bytes per second since the oldest
    // sample kept (two back, or the first while no rate spanned it yet), or
    // -1 before there is one far enough back.
    int64_t Sample(int64_t count, Clock::time_point at) {
        int64_t rate = -1;
        if (kept_ > 0 && at - times_[0] >= kShortestSpan) {
            const double seconds = std::chrono::duration<double>(at - times_[0]).count();
            rate = static_cast<int64_t>(static_cast<double>(count - counts_[0]) / seconds);
        }
        // The oldest sample stays until a rate spans it: otherwise what came
        // between it and the next sample (a burst right after the count began,
        // before a tick the loop ran late) would be in no rate at all.
        if (kept_ == 2 && rate >= 0) {
            counts_[0] = counts_[1];
            times_[0] = times_[1];
        }
        const int slot = std::min(kept_, 1);
        counts_[slot] = count;
        times_[slot] = at;
        kept_ = std::min(kept_ + 1, 2);
        return rate;
    }

    // Forgets every sample: the count starts anew.
    void Reset() { kept_ = 0; }

  private:
    int64_t counts_[2] = {0, 0};
    Clock::time_point times_[2]{};
    int kept_ = 0;
};

}  // namespace engine::torrent
