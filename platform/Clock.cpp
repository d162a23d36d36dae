/*
 * Serves one process-wide clock: the system clock until SetClock installs another IClock such as
 * ManualClock, and readers reach it through Clock() on each call.
 */
#include "platform/Clock.h"

#include <chrono>

namespace platform {
namespace {

class SystemClock final : public IClock {
  public:
    WallTime Now() const override {
        const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        // Splits epoch milliseconds, so 12345 ms gives 12 s and 345 ms.
        return WallTime{static_cast<uint32_t>(ms / 1000), static_cast<uint16_t>(ms % 1000)};
    }
    uint32_t CalendarSeconds() const override {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
    }
};

const SystemClock gSystemClock;
// Atomic so SetClock can swap the clock while other threads read it; the release store pairs with
// the acquire load.
std::atomic<const IClock*> gClock{&gSystemClock};

}  // namespace

// The result is in milliseconds and negative when now is earlier: then 10 s 900 ms and now 11 s
// 100 ms give 200.
int64_t ElapsedMs(const WallTime& then, const WallTime& now) {
    return (static_cast<int64_t>(now.seconds) * 1000 + now.milliseconds) -
           (static_cast<int64_t>(then.seconds) * 1000 + then.milliseconds);
}

const IClock& Clock() {
    return *gClock.load(std::memory_order_acquire);
}

void SetClock(const IClock* clock) {
    // A null pointer restores the system clock.
    gClock.store(clock ? clock : &gSystemClock, std::memory_order_release);
}

ManualClock::ManualClock(uint32_t seconds, uint16_t milliseconds)
    : ms_(static_cast<int64_t>(seconds) * 1000 + milliseconds) {}

WallTime ManualClock::Now() const {
    const int64_t ms = ms_.load();
    return WallTime{static_cast<uint32_t>(ms / 1000), static_cast<uint16_t>(ms % 1000)};
}

uint32_t ManualClock::CalendarSeconds() const {
    return static_cast<uint32_t>(ms_.load() / 1000);
}

void ManualClock::Set(uint32_t seconds, uint16_t milliseconds) {
    ms_.store(static_cast<int64_t>(seconds) * 1000 + milliseconds);
}

void ManualClock::Advance(int64_t milliseconds) {
    // A negative amount moves the clock back.
    ms_.fetch_add(milliseconds);
}

}  // namespace platform
