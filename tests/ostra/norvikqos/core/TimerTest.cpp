// Timers on the manual clock, with the manager's passes driven by hand.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "ostra/norvikqos/core/cpCTimerManager.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"

namespace {

// What a timer calls: counts its firings and runs an optional step.
struct Target : qvCWeakReferable {
    int fired = 0;
    std::function<void()> step;
    void Fire() {
        ++fired;
        if (step)
            step();
    }
};

// The same as a counted object.
struct CountedTarget : qvCUnknown, qvCWeakReferable {
    int* fired = nullptr;
    void Fire() { ++*fired; }
};

class TimerTest : public ::testing::Test {
  protected:
    template <class T>
    qvSmartPtr<cpCTimer> MakeTimer(uint32_t intervalMs, T* target) {
        qvSmartPtr<cpCTimer> timer;
        EXPECT_TRUE(timer.CreateInstance(qvClassId::kTimer));
        EXPECT_EQ(timer->Start(intervalMs, qvWeakPtr<T>(target), &T::Fire,
                               cpTimerTag::kConnectionTimeouts),
                  qv::kOk);
        return timer;
    }
    void TickAt(uint32_t seconds, uint16_t ms) {
        clock->Set(seconds, ms);
        manager.Tick();
    }

    platform::ScopedManualClock clock{10, 950};
    qvSmartPtr<cpCMutex> lock = qvMakeObject<cpCMutex>();
    cpCTimerManager manager{lock, nullptr};
};

TEST_F(TimerTest, FiresAtTheFirstTickWithinTenMillisecondsOfEachDueTime) {
    Target target;
    const int& fired = target.fired;
    auto timer = MakeTimer(1000, &target);
    EXPECT_EQ(timer->Due().seconds, 11u);
    EXPECT_EQ(timer->Due().milliseconds, 950u);
    TickAt(11, 939);
    EXPECT_EQ(fired, 0);
    TickAt(11, 940);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timer->Due().seconds, 12u);  // anchored: no drift from the early firing
    EXPECT_EQ(timer->Due().milliseconds, 950u);
    TickAt(12, 939);
    EXPECT_EQ(fired, 1);
    TickAt(14, 0);  // late: one firing per pass, never a burst
    EXPECT_EQ(fired, 2);
    TickAt(14, 100);
    EXPECT_EQ(fired, 3);
    static_cast<void>(timer->Stop());
}

TEST_F(TimerTest, ClockStepsOfThreeSecondsReanchorEveryTimer) {
    struct Case {
        int64_t step;
        bool jump;
    };
    for (const Case c : {Case{2999, false}, Case{3000, true}, Case{-2999, false}, Case{-3000, true},
                         Case{5000, true}}) {
        SCOPED_TRACE(c.step);
        clock->Set(100, 0);
        Target target;
        const int& fired = target.fired;
        auto timer = MakeTimer(1000, &target);
        TickAt(100, 500);
        clock->Advance(c.step);
        manager.Tick();
        const platform::WallTime now = platform::Clock().Now();
        if (c.jump) {
            EXPECT_EQ(fired, 0);
            EXPECT_EQ(platform::ElapsedMs(now, timer->Due()), 1000);
        } else if (c.step > 0) {
            EXPECT_EQ(fired, 1);  // due at 101.000 and fired from the old anchor
            EXPECT_EQ(timer->Due().seconds, 102u);
        } else {
            EXPECT_EQ(fired, 0);
            EXPECT_EQ(timer->Due().seconds, 101u);
        }
        static_cast<void>(timer->Stop());
        // A fresh history for the next case: the previous tick is far away.
        clock->Set(1, 0);
        manager.Tick();
    }
}

TEST_F(TimerTest, TimerStoppedByAnEarlierCallbackDoesNotFireInThatPass) {
    std::vector<int> order;
    cpCTimer* firstStops = nullptr;
    Target first;
    first.step = [&] {
        order.push_back(1);
        if (firstStops)
            static_cast<void>(firstStops->Stop());
    };
    Target second;
    second.step = [&] { order.push_back(2); };
    auto a = MakeTimer(1000, &first);
    auto b = MakeTimer(1000, &second);
    firstStops = b.Get();
    TickAt(12, 0);  // both due
    EXPECT_EQ(order, (std::vector<int>{1}));
    EXPECT_FALSE(b->IsRunning());
    EXPECT_EQ(manager.RegistrationCount(), 1u);

    // A callback that stops its own timer makes a one-shot.
    firstStops = a.Get();
    TickAt(13, 0);
    TickAt(14, 0);
    EXPECT_EQ(order, (std::vector<int>{1, 1}));
    EXPECT_EQ(manager.RegistrationCount(), 0u);
}

// interval x firings passes 32 bits at the second firing of a 3e9 ms timer
// (about 35 days); the schedule must carry on from the anchor, not from a
// wrapped offset that lies in the past and fires at every tick.
TEST_F(TimerTest, KeepsItsSchedulePastThirtyTwoBitsOfMilliseconds) {
    constexpr uint32_t kInterval = 3000000000u;
    Target target;
    const int& fired = target.fired;
    auto timer = MakeTimer(kInterval, &target);
    // The manager's first pass sees no previous tick, so this step is no jump.
    TickAt(10 + 3000000, 950);
    ASSERT_EQ(fired, 1);
    EXPECT_EQ(timer->Due().seconds, 10u + 6000000u);
    EXPECT_EQ(timer->Due().milliseconds, 950u);
    TickAt(10 + 3000001, 950);
    TickAt(10 + 3000002, 900);
    EXPECT_EQ(fired, 1);
    static_cast<void>(timer->Stop());
}

// An owner that goes without stopping its timer is never called: the timer
// holds it weakly and keeps firing into nothing until it is stopped.
TEST_F(TimerTest, AnOwnerDestroyedWithoutStoppingItsTimerIsNotCalled) {
    int fired = 0;
    auto plain = std::make_unique<Target>();
    auto plainTimer = MakeTimer(1000, plain.get());
    auto counted = qvMakeObject<CountedTarget>();
    counted->fired = &fired;
    auto countedTimer = MakeTimer(1000, counted.Get());
    TickAt(12, 0);
    EXPECT_EQ(plain->fired, 1);
    EXPECT_EQ(fired, 1);
    plain.reset();
    counted.Reset();
    TickAt(13, 0);
    TickAt(14, 0);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(plainTimer->IsRunning());
    static_cast<void>(plainTimer->Stop());
    static_cast<void>(countedTimer->Stop());

    // A target already gone cannot be started on.
    auto gone = std::make_unique<Target>();
    const qvWeakPtr<Target> weak(gone.get());
    gone.reset();
    qvSmartPtr<cpCTimer> timer;
    ASSERT_TRUE(timer.CreateInstance(qvClassId::kTimer));
    EXPECT_TRUE(qv::Failed(timer->Start(1000, weak, &Target::Fire, 0)));
    EXPECT_FALSE(timer->IsRunning());
}

// A call deferred out of its caller's stack (interval 0) waits for no tick: it
// runs on the loop's next turn. The tick is stopped, so only that pass can
// fire it.
TEST(TimerOnALoopTest, ATimerDueAtOnceFiresOnTheLoopsNextTurn) {
    platform::EventLoop loop;
    ASSERT_TRUE(loop.IsValid());
    qvSmartPtr<cpCMutex> lock = qvMakeObject<cpCMutex>();
    cpCTimerManager manager{lock, &loop};
    loop.StopTick();
    Target target;
    qvSmartPtr<cpCTimer> timer;
    ASSERT_TRUE(timer.CreateInstance(qvClassId::kTimer));
    target.step = [&] { static_cast<void>(timer->Stop()); };
    ASSERT_EQ(timer->Start(0, qvWeakPtr<Target>(&target), &Target::Fire, 0), qv::kOk);
    EXPECT_EQ(target.fired, 0);
    ASSERT_TRUE(loop.RunOnce(-1));
    EXPECT_EQ(target.fired, 1);
}

}  // namespace
