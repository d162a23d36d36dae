// Rates from a growing byte count: by the times the samples were taken, so
// that a tick the loop ran late does not read as a faster link, and never over
// a span so short that a burst reads as a link's rate.
#include <gtest/gtest.h>

#include "engine/torrent/CounterRate.h"

using engine::torrent::CounterRate;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kRate = 8 << 20;  // bytes per second

TEST(CounterRateTest, LateTicksDoNotInflateTheRate) {
    CounterRate rate;
    CounterRate::Clock::time_point now{};
    int64_t count = 0;
    EXPECT_EQ(rate.Sample(count, now), -1);  // nothing to measure against yet
    // Ticks every 0.5 s, then some late by up to 1.5 s: the link's rate holds.
    for (const auto gap : {1000ms, 500ms, 500ms, 2000ms, 500ms, 1500ms, 500ms}) {
        now += gap;
        count += kRate * gap.count() / 1000;
        EXPECT_EQ(rate.Sample(count, now), kRate) << gap.count();
    }
    // At half the rate, the second sample reads only the new rate.
    int64_t last = -1;
    for (int i = 0; i < 2; ++i) {
        now += 500ms;
        count += kRate / 4;
        last = rate.Sample(count, now);
    }
    EXPECT_EQ(last, kRate / 2);
}

TEST(CounterRateTest, ABurstRightAfterTheStartIsNoRate) {
    CounterRate rate;
    CounterRate::Clock::time_point now{};
    rate.Sample(0, now);
    // 1 MiB within 10 ms would read as 100 MiB/s.
    EXPECT_EQ(rate.Sample(1 << 20, now + 10ms), -1);
    EXPECT_EQ(rate.Sample(kRate, now + 1s), kRate);
}

TEST(CounterRateTest, AResetStartsOver) {
    CounterRate rate;
    CounterRate::Clock::time_point now{};
    rate.Sample(0, now);
    rate.Sample(kRate, now + 1s);
    rate.Reset();
    // A new count from zero, as after a pause: no rate from the old samples.
    EXPECT_EQ(rate.Sample(0, now + 5s), -1);
    EXPECT_EQ(rate.Sample(kRate / 2, now + 6s), kRate / 2);
}

TEST(CounterRateTest, WhatCameBeforeTheFirstRateIsInIt) {
    // A server's first burst, then ticks the loop ran late and close together:
    // the bytes before the second sample must count, or the server's peak
    // reads as a fraction of what it sent.
    CounterRate rate;
    CounterRate::Clock::time_point now{};
    rate.Sample(0, now);
    EXPECT_EQ(rate.Sample(2 << 20, now + 300ms), -1);
    EXPECT_EQ(rate.Sample(2 << 20, now + 800ms), -1);
    EXPECT_EQ(rate.Sample(2 << 20, now + 1000ms), 2 << 20);
    // From then on, over the last two samples again.
    EXPECT_EQ(rate.Sample(2 << 20, now + 2000ms), 0);
}

}  // namespace
