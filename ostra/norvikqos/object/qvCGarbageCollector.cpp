/*
 * Delays releases: Defer keeps a strong reference until kDelaySeconds have passed. A timer started
 * by the constructor runs Sweep every kSweepMs to drop references that are due. Instance returns
 * the collector given to SetInstance, or creates and owns one on first use.
 */
#include "ostra/norvikqos/object/qvCGarbageCollector.h"

#include <memory>

#include "platform/Clock.h"

namespace {
qvCGarbageCollector* gInstance = nullptr;
// Owns a collector made on first use outside COstra.
std::unique_ptr<qvCGarbageCollector> gFallback;
}  // namespace

qvCGarbageCollector::qvCGarbageCollector() {
    // When the timer cannot start it is reset, and nothing sweeps. Entries are then freed only
    // when the collector is destroyed.
    if (timer_.CreateInstance(qvClassId::kTimer) &&
        qv::Failed(timer_->Start(kSweepMs, qvWeakPtr<qvCGarbageCollector>(this),
                                     &qvCGarbageCollector::Sweep, cpTimerTag::kDeferredRelease)))
        timer_.Reset();
}

qvCGarbageCollector::~qvCGarbageCollector() {
    if (timer_) {
        // A timer's stop cannot fail.
        static_cast<void>(timer_->Stop());
        timer_.Reset();
    }
    entries_.clear();
    if (gInstance == this)
        gInstance = nullptr;
}

qvCGarbageCollector& qvCGarbageCollector::Instance() {
    if (!gInstance) {
        gFallback = std::make_unique<qvCGarbageCollector>();
        gInstance = gFallback.get();
    }
    return *gInstance;
}

void qvCGarbageCollector::SetInstance(qvCGarbageCollector* collector) {
    gInstance = collector;
    if (gFallback && gFallback.get() != collector)
        gFallback.reset();
}

void qvCGarbageCollector::Defer(const qvSmartPtr<>& object) {
    if (!object)
        return;
    entries_.push_back(Entry{object, platform::Clock().CalendarSeconds() + kDelaySeconds});
}

void qvCGarbageCollector::Sweep() {
    const uint32_t now = platform::Clock().CalendarSeconds();
    // The comparison is strict, so an entry due exactly now waits for the next sweep.
    while (!entries_.empty() && entries_.front().releaseAt < now) {
        // Move the reference out first: releasing may defer further objects.
        qvSmartPtr<> object = std::move(entries_.front().object);
        entries_.pop_front();
    }
}
