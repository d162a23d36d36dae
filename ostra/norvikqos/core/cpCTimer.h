#pragma once

#include <concepts>
#include <cstdint>
#include <functional>

#include "ostra/norvikqos/object/qvSmartPtr.h"
#include "ostra/norvikqos/object/qvWeakPtr.h"
#include "platform/Clock.h"

// Tags the timer manager stores with each registration (it never reads them).
namespace cpTimerTag {
constexpr int32_t kDeferredRelease = 0x1000001;
constexpr int32_t kBandwidthSecond = 0x1000002;
constexpr int32_t kConnectionTimeouts = 0x1000003;
constexpr int32_t kEngineDownloader = -1;
}  // namespace cpTimerTag

// A periodic timer scheduled by the process-wide cpCTimerManager on its 100 ms
// tick. Its n-th firing is due at anchor + n * interval, so the schedule does
// not drift with tick jitter. One-shot use: the callback stops its own timer.
class cpCTimer : public qvTUnknown<qvIUnknown> {
  public:
    ~cpCTimer() override;

    // Calls target's method at each firing for as long as target lives: the
    // timer holds it weakly, so an owner destroyed without stopping its timer
    // is never called (a counted target is held for the length of the call).
    // Holds owner (the engine lock, or nothing) for as long as the timer
    // exists, re-anchors at now and registers with the manager. Fails when no
    // timer manager runs.
    template <class T>
    [[nodiscard]] qvResult Start(uint32_t intervalMs, const qvWeakPtr<T>& target,
                                 void (T::*method)(), int32_t tag, qvSmartPtr<> owner = {}) {
        if (!method || target.Expired())
            return qv::kFail;
        return StartCall(intervalMs, BindWeakly(target, method), tag, std::move(owner));
    }
    // Unregisters and clears the callback: a stopped timer never fires, not even
    // from a pass that is already running.
    [[nodiscard]] qvResult Stop();
    // Re-anchors at the current time.
    [[nodiscard]] qvResult Restart();

    [[nodiscard]] bool IsRunning() const { return static_cast<bool>(callback_); }
    platform::WallTime Due() const { return due_; }

  private:
    friend class cpCTimerManager;
    using Call = std::function<void()>;

    template <class T>
    static Call BindWeakly(const qvWeakPtr<T>& target, void (T::*method)()) {
        if constexpr (std::derived_from<T, qvIUnknown>) {
            return [target, method] {
                if (const qvSmartPtr<T> held = target.Lock())
                    (held.Get()->*method)();
            };
        } else {
            return [target, method] {
                if (T* object = target.Get())
                    (object->*method)();
            };
        }
    }
    [[nodiscard]] qvResult StartCall(uint32_t intervalMs, Call callback, int32_t tag,
                                     qvSmartPtr<> owner);

    void Rearm(bool restart);
    // Called by the manager's pass when the timer is due.
    void Fire();
    [[nodiscard]] bool IsDue(const platform::WallTime& now) const;

    Call callback_;
    platform::WallTime due_;
    platform::WallTime anchor_;
    uint32_t interval_ = 0;
    qvSmartPtr<> owner_;
    uint32_t fireCount_ = 0;
};
