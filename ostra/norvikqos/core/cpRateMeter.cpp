/*
 * Turns counted bytes into a bytes-per-second rate over a window that a zero start marks as not
 * yet begun.
 */
#include "ostra/norvikqos/core/cpRateMeter.h"

#include <cstdint>

void cpRateMeter::Count(uint32_t bytes) {
    if (start_.seconds == 0 && start_.milliseconds == 0)
        start_ = platform::Clock().Now();
    bytes_ += bytes;
}

// 64-bit arithmetic: a 32-bit bytes x 1000 would overflow past 4 MB.
uint32_t cpRateMeter::Take() {
    const int64_t elapsed = platform::ElapsedMs(start_, platform::Clock().Now());
    // Example: 5000 bytes over 2500 ms give 2000.
    const uint64_t rate = elapsed <= 0 ? 0 : bytes_ * 1000 / static_cast<uint64_t>(elapsed);
    start_ = {};
    bytes_ = 0;
    return rate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rate);
}
