#pragma once

#include <cstdint>

#include "platform/Clock.h"

// Sent or received bytes over a window that starts with the first count and
// ends with the next query.
class cpRateMeter {
  public:
    void Count(uint32_t bytes);
    // Bytes per second since the window started (0 for an empty window), and
    // a fresh window.
    [[nodiscard]] uint32_t Take();

  private:
    platform::WallTime start_;
    uint64_t bytes_ = 0;
};
