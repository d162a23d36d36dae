#pragma once

#include <chrono>
#include <cstdint>

namespace engine::torrent {

// The upload limit that adapts to the uplink: uploads to peers take most of
// it, never all, so that the engine's own requests and acknowledgements (and
// the player's other traffic) never queue behind them. What is left for those
// grows with what the engine downloads: TCP acknowledges every second
// segment, about 2.3 % of the bytes that come down.
//
// The uplink's rate is what uploads reached with no limit at all. That is
// measured in short probes: from the first upload on, and again whenever the
// uploads press against the limit, less often while probes find nothing more.
// Between probes the limit is a share of the highest rate seen, less room for
// the acknowledgements of the engine's downloads.
//
// The decisions are one pure transition (NextUploadLimit) over plain state;
// UploadLimit only keeps that state for the session.
namespace upload {

using Clock = std::chrono::steady_clock;

// Share of the measured uplink that uploads may take between probes: the rest
// carries the engine's requests and the player's other traffic.
inline constexpr double kShare = 0.95;
// Uplink kept free for each byte per second downloaded: acknowledgements
// (2.3 %) and the requests and headers around them, with room to spare.
inline constexpr double kAckShare = 0.04;
// The limit never goes below this, whatever was measured (bytes/s): peers
// are always served a little, and a probe needs uploads to start from.
inline constexpr int64_t kFloor = 128 << 10;
// A probe runs this long without a limit: long enough for TCP to fill the
// uplink and for two of the session's samples.
inline constexpr auto kProbeTime = std::chrono::seconds(2);
// Probes that find a faster uplink come again this soon; probes that find
// nothing new wait twice as long as the last, up to kLongestInterval, since
// each costs the player the whole uplink for a while.
inline constexpr auto kFirstInterval = std::chrono::seconds(3);
inline constexpr auto kLongestInterval = std::chrono::seconds(60);

enum class Phase {
    BeforeUploads,  // nothing went up yet: no limit, no probe
    Probing,        // no limit, measuring the uplink
    Holding,        // the limit applies until uploads press against it
};

struct State {
    Phase phase = Phase::BeforeUploads;
    int64_t uplink = 0;             // fastest upload rate seen (bytes/s)
    int64_t uplinkBeforeProbe = 0;  // what the running probe has to beat
    int64_t limit = kFloor;         // the limit while holding
    Clock::time_point probeEnds{};
    Clock::time_point nextProbe{};  // no probe before this while holding
    Clock::duration interval = kFirstInterval;
};

// One measurement: bytes per second that went up and came down over the last
// while, and when it was taken.
struct Sample {
    int64_t up = 0;
    int64_t down = 0;
    Clock::time_point at{};
};

// The state after a sample.
[[nodiscard]] State NextUploadLimit(const State& state, const Sample& sample);
// The limit to apply in a state, 0 for none.
[[nodiscard]] int64_t AppliedLimit(const State& state);
// The limit between probes for a measured uplink while the engine downloads
// at a rate.
[[nodiscard]] int64_t HeldLimit(int64_t uplink, int64_t down);

}  // namespace upload

// Keeps the adaptive limit's state for the session.
class UploadLimit {
  public:
    using Clock = upload::Clock;
    static constexpr double kShare = upload::kShare;
    static constexpr double kAckShare = upload::kAckShare;
    static constexpr int64_t kFloor = upload::kFloor;

    // One measurement of what went up and what came down (bytes per second
    // over the last while); returns the limit to apply, 0 for none.
    [[nodiscard]] int64_t OnSample(int64_t upBytesPerSecond, int64_t downBytesPerSecond,
                                   Clock::time_point now) {
        state_ = upload::NextUploadLimit(state_, {upBytesPerSecond, downBytesPerSecond, now});
        return Limit();
    }

    int64_t Limit() const { return upload::AppliedLimit(state_); }
    int64_t MeasuredUplink() const { return state_.uplink; }

  private:
    upload::State state_;
};

}  // namespace engine::torrent
