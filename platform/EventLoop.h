#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// One event loop per thread: the worker thread's message loop. Posted tasks
// and the quit request wake it; the periodic tick is part of the same loop.
// Nothing here blocks except the wait for the next event.
//
// StartTick and StopTick belong to the loop's own thread; Post and Quit may be
// called from any thread, also before the loop first runs (nothing posted
// early is lost). Each system's sources of readiness (sockets, processes)
// attach through the platform layer's own headers.
class EventLoop {
  public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // False when the system refused what the loop waits on.
    bool IsValid() const;

    void Post(std::function<void()> task);
    void Quit();

    // Handles events until Quit() or until keepRunning (tested after every
    // batch of events) answers false. Binds the loop to the calling thread.
    void Run(const std::function<bool()>& keepRunning = {});
    // One wait of at most timeoutMs (-1: unbounded) and its handling; for tests
    // and for hosts that drive the loop themselves. False once Quit() was seen.
    bool RunOnce(int timeoutMs);

    // A fixed-period tick; a tick that comes late is delivered once, never in a burst.
    bool StartTick(uint32_t periodMs, std::function<void()> onTick);
    void StopTick();
    bool TickRunning() const;

    // The loop running on the calling thread, or nullptr.
    static EventLoop* Current();

    // The system's state of the loop, defined by each system's loop file and
    // reached only by the platform layer's own files.
    struct Impl;
    Impl& Native() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
