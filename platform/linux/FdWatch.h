#pragma once

// Descriptor watching in a Linux event loop: for the Linux socket source, the
// Linux process start and the engine, which wait on descriptors beside the
// loop's own wake-up and tick.

#include <cstdint>

#include "platform/EventLoop.h"

namespace platform {

// Receives the readiness of one watched descriptor (epoll event bits).
class IFdHandler {
  public:
    virtual void OnFdReady(uint32_t events) = 0;

  protected:
    ~IFdHandler() = default;
};

// Watch adds the descriptor with the epoll mask, Rewatch replaces the mask
// (and handler); both answer whether the kernel took it. On the loop's
// thread, Unwatch also drops the events of the current batch not yet
// delivered to the handler, so a handler may be destroyed right after it was
// unwatched. From another thread only the kernel registration is removed.
bool Watch(EventLoop& loop, int fd, uint32_t events, IFdHandler* handler);
bool Rewatch(EventLoop& loop, int fd, uint32_t events, IFdHandler* handler);
void Unwatch(EventLoop& loop, int fd, IFdHandler* handler);

}  // namespace platform
