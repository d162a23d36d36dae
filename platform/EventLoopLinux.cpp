/*
 * Runs each thread's loop on one epoll set that watches three kinds of descriptor: an eventfd for
 * posted tasks and the quit request, an optional timerfd for the tick, and the descriptors that
 * Watch adds for handlers. Post and Quit change the shared queue under a mutex, then write to the
 * eventfd. RunOnce copies one wait's events into Impl's batch and handles them in order. Unwatch
 * clears any batch entries still waiting for a removed handler, so they are skipped.
 */
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/linux/FdWatch.h"

namespace platform {
namespace {

// Set by RunOnce. Unwatch compares it with the loop to learn whether it runs on the loop's thread.
thread_local EventLoop* tCurrent = nullptr;

// Tags in epoll_event.data for the loop's own descriptors; handlers are stored
// as their pointer, which is never this small.
constexpr uint64_t kWakeTag = 1;
constexpr uint64_t kTickTag = 2;

}  // namespace

// An epoll set with an eventfd for posted tasks and the quit request, and a
// timerfd for the tick.
struct EventLoop::Impl {
    static constexpr int kBatch = 64;
    struct Slot {
        uint32_t events;
        uint64_t data;
    };
    // Kept in Impl, not on RunOnce's stack, so that Unwatch can zero entries of the current wait.
    // batchPos is the next entry to handle and batchEnd is one past the last.
    Slot batch[kBatch] = {};
    int batchEnd = 0;
    int batchPos = 0;

    int epoll = -1;
    int wake = -1;
    int tick = -1;
    std::function<void()> onTick;
    bool quit = false;

    std::mutex postedMutex;
    std::vector<std::function<void()>> posted;
    bool quitRequested = false;

    void Wake() {
        const uint64_t one = 1;
        // Adds 1 to the eventfd counter. Many posts before a drain make only one readiness.
        [[maybe_unused]] ssize_t n = write(wake, &one, sizeof one);
    }

    void DrainPosted() {
        uint64_t count = 0;
        // One read returns the whole counter and resets it to zero, so this single pass takes
        // every task posted so far. The tasks run after the lock is released, so a task may Post
        // again; that task runs on a later turn.
        [[maybe_unused]] ssize_t n = read(wake, &count, sizeof count);
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(postedMutex);
            tasks.swap(posted);
            // Only this step sets quit, on the loop's thread. Quit called from any thread only
            // sets quitRequested.
            if (quitRequested)
                quit = true;
        }
        for (auto& task : tasks)
            task();
    }

    void HandleTick() {
        uint64_t expirations = 0;
        // The read returns the number of periods that passed. If three were missed, onTick still
        // runs only once.
        if (read(tick, &expirations, sizeof expirations) <= 0)
            return;
        if (onTick)
            onTick();
    }
};

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.epoll = epoll_create1(EPOLL_CLOEXEC);
    d.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // If either descriptor failed, IsValid answers false and the wake descriptor is never watched.
    if (d.epoll >= 0 && d.wake >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeTag;
        epoll_ctl(d.epoll, EPOLL_CTL_ADD, d.wake, &ev);
    }
}

EventLoop::~EventLoop() {
    StopTick();
    if (impl_->wake >= 0)
        close(impl_->wake);
    if (impl_->epoll >= 0)
        close(impl_->epoll);
    if (tCurrent == this)
        tCurrent = nullptr;
}

bool EventLoop::IsValid() const {
    return impl_->epoll >= 0 && impl_->wake >= 0;
}

bool EventLoop::TickRunning() const {
    return impl_->tick >= 0;
}

EventLoop* EventLoop::Current() {
    return tCurrent;
}

bool Watch(EventLoop& loop, int fd, uint32_t events, IFdHandler* handler) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = handler;
    return epoll_ctl(loop.Native().epoll, EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool Rewatch(EventLoop& loop, int fd, uint32_t events, IFdHandler* handler) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = handler;
    return epoll_ctl(loop.Native().epoll, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void Unwatch(EventLoop& loop, int fd, IFdHandler* handler) {
    EventLoop::Impl& d = loop.Native();
    epoll_ctl(d.epoll, EPOLL_CTL_DEL, fd, nullptr);
    // The batch belongs to the loop's thread; a handler unwatched from another
    // thread filters stale events itself.
    if (tCurrent != &loop)
        return;
    // The handler's pointer as stored in the event data. Only entries not yet handled are cleared,
    // and RunOnce skips entries whose data is zero.
    const uint64_t key = reinterpret_cast<uintptr_t>(handler);
    for (int i = d.batchPos; i < d.batchEnd; ++i) {
        if (d.batch[i].data == key)
            d.batch[i].data = 0;
    }
}

void EventLoop::Post(std::function<void()> task) {
    {
        std::lock_guard lock(impl_->postedMutex);
        impl_->posted.push_back(std::move(task));
    }
    impl_->Wake();
}

void EventLoop::Quit() {
    {
        std::lock_guard lock(impl_->postedMutex);
        impl_->quitRequested = true;
    }
    impl_->Wake();
}

bool EventLoop::RunOnce(int timeoutMs) {
    Impl& d = *impl_;
    tCurrent = this;
    // Once quit is set, every later call returns at once without waiting.
    if (d.quit)
        return false;
    epoll_event events[Impl::kBatch];
    // On an error such as EINTR, n is -1, so batchEnd becomes 0 and Run simply waits again.
    const int n = epoll_wait(d.epoll, events, Impl::kBatch, timeoutMs);
    for (int i = 0; i < n; ++i)
        d.batch[i] = Impl::Slot{events[i].events, events[i].data.u64};
    d.batchEnd = n > 0 ? n : 0;
    // A drain that sets quit stops the batch here, and the events left in it are dropped.
    for (d.batchPos = 0; d.batchPos < d.batchEnd && !d.quit;) {
        const Impl::Slot slot = d.batch[d.batchPos++];
        if (slot.data == kWakeTag)
            d.DrainPosted();
        else if (slot.data == kTickTag)
            d.HandleTick();
        else if (slot.data != 0)
            reinterpret_cast<IFdHandler*>(static_cast<uintptr_t>(slot.data))
                ->OnFdReady(slot.events);
    }
    // Emptied so that an Unwatch made after the batch finds nothing to clear.
    d.batchEnd = d.batchPos = 0;
    return !d.quit;
}

void EventLoop::Run(const std::function<bool()>& keepRunning) {
    while (RunOnce(-1)) {
        if (keepRunning && !keepRunning())
            break;
    }
}

bool EventLoop::StartTick(uint32_t periodMs, std::function<void()> onTick) {
    // A restart replaces the old timer and its callback.
    StopTick();
    Impl& d = *impl_;
    d.tick = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (d.tick < 0)
        return false;
    itimerspec spec{};
    // For example, 1500 ms gives 1 s and 500000000 ns. it_value is the same, so the first tick
    // comes after one full period.
    spec.it_interval.tv_sec = periodMs / 1000;
    spec.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1000000L;
    spec.it_value = spec.it_interval;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kTickTag;
    if (timerfd_settime(d.tick, 0, &spec, nullptr) != 0 ||
        epoll_ctl(d.epoll, EPOLL_CTL_ADD, d.tick, &ev) != 0) {
        close(d.tick);
        d.tick = -1;
        return false;
    }
    d.onTick = std::move(onTick);
    return true;
}

void EventLoop::StopTick() {
    Impl& d = *impl_;
    if (d.tick < 0)
        return;
    // Removed from the epoll set before it is closed.
    epoll_ctl(d.epoll, EPOLL_CTL_DEL, d.tick, nullptr);
    close(d.tick);
    d.tick = -1;
    d.onTick = nullptr;
}

}  // namespace platform
