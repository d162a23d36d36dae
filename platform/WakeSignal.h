#pragma once

#include <cstdint>

namespace platform {

// A wake-up another thread can raise: a handle that reads as ready from the
// first Raise() until Clear(), for a loop that waits on it beside its input.
class WakeSignal {
  public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    bool IsValid() const { return handle_ != kNone; }
    // The system's handle to wait on (readable while raised): what the
    // platform's wait functions take.
    std::intptr_t Handle() const { return handle_; }
    // Thread-safe.
    void Raise();
    void Clear();

  private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;
};

}  // namespace platform
