// The adaptive upload limit: it learns the uplink from probes without a limit
// and keeps uploads to a share of it, less room for the acknowledgements of
// what the engine downloads, probing again only while uploads press against
// the limit, and less often while probes find nothing new.
#include <gtest/gtest.h>

#include "engine/torrent/UploadLimit.h"

using engine::torrent::UploadLimit;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kUplink = 8 << 20;

// Uploads as an uplink of kUplink lets them through under a given limit, for
// peers that would take more than the uplink: half-second samples.
struct Uplink {
    UploadLimit limit;
    UploadLimit::Clock::time_point now{};
    int64_t applied = UploadLimit::kFloor;
    int64_t probes = 0;
    int64_t download = 0;  // what the engine takes in meanwhile

    void Run(std::chrono::milliseconds span, int64_t demand = 2 * kUplink) {
        for (auto end = now + span; now < end; now += 500ms) {
            const int64_t cap = applied == 0 ? kUplink : std::min(applied, kUplink);
            const int64_t next = limit.OnSample(std::min(demand, cap), download, now);
            probes += next == 0 && applied != 0;
            applied = next;
        }
    }
};

TEST(UploadLimitTest, SettlesBelowTheUplinkAfterOneProbe) {
    Uplink u;
    u.Run(1s);
    EXPECT_EQ(u.probes, 1);  // the floor was pressed at once
    u.Run(3s);
    EXPECT_EQ(u.limit.MeasuredUplink(), kUplink);
    EXPECT_EQ(u.applied, static_cast<int64_t>(kUplink * UploadLimit::kShare));
    EXPECT_LT(u.applied, kUplink);
}

TEST(UploadLimitTest, ProbesBackOffWhileTheyFindNothingNew) {
    Uplink u;
    u.Run(10min);
    // Intervals double from 5 s to 60 s: 1 + 5, 10, 20, 40 + 60 s steps.
    EXPECT_GE(u.probes, 5);
    EXPECT_LE(u.probes, 16);
    // Most of the time the limit holds, never above the uplink.
    EXPECT_TRUE(u.applied == 0 || u.applied < kUplink);
}

TEST(UploadLimitTest, NoProbeWhileUploadsStayBelowTheLimit) {
    Uplink u;
    u.Run(5s);
    const int64_t before = u.probes;
    u.Run(2min, kUplink / 4);
    EXPECT_EQ(u.probes, before);
    EXPECT_EQ(u.applied, static_cast<int64_t>(kUplink * UploadLimit::kShare));
}

TEST(UploadLimitTest, DownloadsKeepRoomForTheirAcknowledgements) {
    Uplink u;
    u.Run(5s);
    const auto share = static_cast<int64_t>(kUplink * UploadLimit::kShare);
    EXPECT_EQ(u.applied, share);
    // A fast download's acknowledgements need more of the uplink (peers
    // asking for less than the limit: no probe)...
    u.download = 50 << 20;
    u.Run(1s, kUplink / 4);
    EXPECT_EQ(u.applied, share - static_cast<int64_t>((50 << 20) * UploadLimit::kAckShare));
    // ... and give it back when it ends.
    const int64_t probes = u.probes;
    u.download = 0;
    u.Run(1s, kUplink / 4);
    EXPECT_EQ(u.applied, share);
    EXPECT_EQ(u.probes, probes);
    // However fast the download, uploads keep the floor.
    u.download = int64_t{1} << 40;
    u.Run(1s, UploadLimit::kFloor / 2);
    EXPECT_EQ(u.applied, UploadLimit::kFloor);
}

TEST(UploadLimitTest, AFasterUplinkIsFoundByTheNextProbe) {
    Uplink u;
    // At first the peers want little: the first probe sees only that.
    u.Run(4s, 1 << 20);
    EXPECT_EQ(u.limit.MeasuredUplink(), 1 << 20);
    u.Run(30s);
    EXPECT_EQ(u.limit.MeasuredUplink(), kUplink);
}

TEST(UploadLimitTest, HeldLimitLeavesRoomForAcknowledgements) {
    struct Case {
        int64_t uplink, down, percentOfUplink;
    };
    // 95 % of the uplink less 4 % of what comes down (in whole percent of the
    // uplink), never below the floor.
    const Case cases[] = {{kUplink, 0, 95}, {kUplink, kUplink, 91}, {kUplink, 50 << 20, 70}};
    for (const Case& c : cases)
        EXPECT_EQ(
            (engine::torrent::upload::HeldLimit(c.uplink, c.down) * 100 + c.uplink / 2) / c.uplink,
            c.percentOfUplink)
            << c.down;
    EXPECT_EQ(engine::torrent::upload::HeldLimit(kUplink, int64_t{1} << 40), UploadLimit::kFloor);
    EXPECT_EQ(engine::torrent::upload::HeldLimit(0, 0), UploadLimit::kFloor);
}

TEST(UploadLimitTest, ProbeOrHold) {
    namespace up = engine::torrent::upload;
    const up::Clock::time_point t0{};
    up::State holding;
    holding.phase = up::Phase::Holding;
    holding.uplink = kUplink;
    holding.limit = up::HeldLimit(kUplink, 0);
    holding.nextProbe = t0 + 10s;
    up::State probing;
    probing.phase = up::Phase::Probing;
    probing.uplink = probing.uplinkBeforeProbe = kUplink;
    probing.probeEnds = t0 + 2s;
    probing.interval = 40s;
    const int64_t pressing = holding.limit;
    struct Case {
        const char* what;
        up::State from;
        up::Sample sample;
        up::Phase phase;
        std::chrono::seconds nextProbeIn;  // from the sample, when holding after a probe
    };
    const Case cases[] = {
        {"nothing went up yet", {}, {up::kFloor - 1, 0, t0}, up::Phase::BeforeUploads, 0s},
        {"the first upload starts a probe", {}, {up::kFloor, 0, t0}, up::Phase::Probing, 0s},
        {"a probe runs its time", probing, {kUplink, 0, t0 + 1s}, up::Phase::Probing, 0s},
        {"a probe that found nothing new waits longer, at most 60 s",
         probing,
         {kUplink, 0, t0 + 2s},
         up::Phase::Holding,
         60s},
        {"a probe that found a faster uplink comes again soon",
         probing,
         {2 * kUplink, 0, t0 + 2s},
         up::Phase::Holding,
         3s},
        {"uploads press against the limit when a probe is due",
         holding,
         {pressing, 0, t0 + 10s},
         up::Phase::Probing,
         0s},
        {"uploads press against the limit before a probe is due",
         holding,
         {pressing, 0, t0 + 9s},
         up::Phase::Holding,
         0s},
        {"uploads below the limit hold it",
         holding,
         {pressing / 2, 0, t0 + 60s},
         up::Phase::Holding,
         0s},
    };
    for (const Case& c : cases) {
        const up::State next = up::NextUploadLimit(c.from, c.sample);
        EXPECT_EQ(next.phase, c.phase) << c.what;
        EXPECT_EQ(up::AppliedLimit(next) == 0, c.phase != up::Phase::Holding) << c.what;
        if (c.from.phase == up::Phase::Probing && c.phase == up::Phase::Holding) {
            EXPECT_EQ(next.nextProbe - c.sample.at, c.nextProbeIn) << c.what;
            EXPECT_EQ(up::AppliedLimit(next), up::HeldLimit(next.uplink, 0)) << c.what;
        }
    }
}

}  // namespace
