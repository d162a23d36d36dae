#include "engine/torrent/UploadLimit.h"

#include <algorithm>

namespace engine::torrent::upload {

State NextUploadLimit(const State& state, const Sample& sample) {
    State next = state;
    next.uplink = std::max(state.uplink, sample.up);
    switch (state.phase) {
        case Phase::BeforeUploads:
            // The first probe runs from the first real upload on.
            if (sample.up < kFloor)
                return next;
            next.phase = Phase::Probing;
            next.probeEnds = sample.at + kProbeTime;
            return next;
        case Phase::Probing:
            if (sample.at < state.probeEnds)
                return next;
            next.phase = Phase::Holding;
            // A probe that found a faster uplink is repeated soon; one that
            // found nothing new waits twice as long as the last.
            if (next.uplink > state.uplinkBeforeProbe + state.uplinkBeforeProbe / 10)
                next.interval = kFirstInterval;
            else
                next.interval = std::min<Clock::duration>(state.interval * 2, kLongestInterval);
            next.nextProbe = sample.at + next.interval;
            next.limit = HeldLimit(next.uplink, sample.down);
            return next;
        case Phase::Holding: {
            next.limit = HeldLimit(next.uplink, sample.down);
            // Uploads that reach the limit may be held back by it rather than
            // by the uplink: time to look again.
            const bool pressed = sample.up >= next.limit - next.limit / 10;
            if (pressed && sample.at >= state.nextProbe) {
                next.phase = Phase::Probing;
                next.uplinkBeforeProbe = next.uplink;
                next.probeEnds = sample.at + kProbeTime;
            }
            return next;
        }
    }
    return next;
}

int64_t AppliedLimit(const State& state) {
    return state.phase == Phase::Holding ? state.limit : 0;
}

int64_t HeldLimit(int64_t uplink, int64_t down) {
    const double limit =
        static_cast<double>(uplink) * kShare - static_cast<double>(down) * kAckShare;
    return std::max<int64_t>(kFloor, static_cast<int64_t>(limit));
}

}  // namespace engine::torrent::upload
