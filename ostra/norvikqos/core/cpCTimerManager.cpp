/*
 * Runs every cpCTimer from one shared tick. Add and Remove keep a list of registrations, each
 * holding its timer. Every pass copies that list and fires the timers that are running and due.
 * Tick runs on the platform tick and re-anchors all timers first when the wall clock jumped.
 * FireDue runs a pass posted to the loop for timers of interval 0. The engine lock guards the
 * list.
 */
#include "ostra/norvikqos/core/cpCTimerManager.h"

#include <mutex>

#include "platform/EventLoop.h"

namespace {
cpCTimerManager* gInstance = nullptr;
}

cpCTimerManager::cpCTimerManager(qvSmartPtr<cpCMutex> lock, platform::EventLoop* loop)
    : lock_(std::move(lock)), loop_(loop) {
    // The manager built last is the one Instance returns; the destructor clears it only if it
    // still points here.
    gInstance = this;
    if (loop_) {
        ticking_ = loop_->StartTick(kTickMs, [this] {
            std::lock_guard guard(*lock_);
            Tick();
        });
    } else {
        ticking_ = true;
    }
}

// Clears alive_ first, so a pass already posted to the loop returns without touching this manager;
// then it stops the tick and drops every registration.
cpCTimerManager::~cpCTimerManager() {
    *alive_ = false;
    if (loop_)
        loop_->StopTick();
    ticking_ = false;
    while (!registrations_.empty())
        registrations_.pop_back();
    tickCount_ = 1;
    if (gInstance == this)
        gInstance = nullptr;
}

cpCTimerManager* cpCTimerManager::Instance() {
    return gInstance;
}

void cpCTimerManager::Add(cpCTimer* timer, int32_t tag) {
    std::lock_guard guard(*lock_);
    auto registration = qvMakeObject<Registration>();
    registration->timer = timer;
    registration->tag = tag;
    registrations_.push_back(std::move(registration));
    if (!loop_ || !ticking_ || timer->interval_ != 0 || duePassPosted_)
        return;
    // One posted pass serves every zero-interval timer added before it runs, so further Adds post
    // nothing until that pass clears the flag.
    duePassPosted_ = true;
    loop_->Post([this, alive = alive_] {
        if (!*alive)
            return;
        std::lock_guard passGuard(*lock_);
        duePassPosted_ = false;
        FireDue(platform::Clock().Now());
    });
}

void cpCTimerManager::Remove(cpCTimer* timer) {
    std::lock_guard guard(*lock_);
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
        if ((*it)->timer == timer) {
            registrations_.erase(it);
            return;
        }
    }
}

void cpCTimerManager::Tick() {
    ++tickCount_;
    if (registrations_.empty())
        return;

    std::vector<qvSmartPtr<Registration>> snapshot;
    platform::WallTime now;
    {
        std::lock_guard guard(*lock_);
        if (!ticking_ || registrations_.empty())
            return;
        now = platform::Clock().Now();
        bool jumped = false;
        if (haveLastTick_) {
            const auto nowMs = static_cast<uint32_t>(now.seconds * 1000u + now.milliseconds);
            const auto lastMs =
                static_cast<uint32_t>(lastTick_.seconds * 1000u + lastTick_.milliseconds);
            // Both millisecond counts wrap at 32 bits, and the signed difference of the wrapped
            // values still gives the step: last 10.950 s and now 14.000 s give 3050, above
            // kJumpMs, so every timer restarts its schedule from the current time.
            const auto step = static_cast<int32_t>(nowMs - lastMs);
            jumped = step > kJumpMs || step < -kJumpMs;
        }
        lastTick_ = now;
        haveLastTick_ = true;
        snapshot = registrations_;
        if (jumped) {
            for (auto& registration : snapshot)
                registration->timer->Rearm(true);
        }
    }

    for (auto& registration : snapshot) {
        cpCTimer* timer = registration->timer.Get();
        if (timer->IsRunning() && timer->IsDue(now))
            timer->Fire();
    }
}

void cpCTimerManager::FireDue(const platform::WallTime& now) {
    if (!ticking_ || registrations_.empty())
        return;
    // A copy: a fired timer may start or stop others.
    const std::vector<qvSmartPtr<Registration>> snapshot = registrations_;
    for (const auto& registration : snapshot) {
        cpCTimer* timer = registration->timer.Get();
        if (timer->IsRunning() && timer->IsDue(now))
            timer->Fire();
    }
}
