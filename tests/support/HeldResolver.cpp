#include "support/HeldResolver.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/IpAddress.h"
#include "platform/Resolver.h"

namespace tvxtest {
namespace {

using namespace std::chrono_literals;

// Process-wide, as the seam is; the destructor of HeldResolver waits until no
// lookup thread is inside it.
struct State {
    // Guards every field below; mutable so the const query methods can lock it.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // True until a HeldResolver is made, and true again after Release; held lookups wait for it.
    bool released = true;
    // Number of lookup threads between entering and leaving the held wait; the destructor waits
    // for it to fall to zero.
    int inside = 0;
    // Lookup count per name, kept from construction and not reduced when a lookup ends.
    std::map<std::string, int> lookups;
};

// A function-local static, so the state exists before the first seam is installed and is shared by
// every HeldResolver.
State& Shared() {
    static State state;
    return state;
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// 127.0.0.1 in network order.
constexpr uint32_t kLoopbackAddress = 0x0100007F;

bool Answer(const char* name, std::vector<uint32_t>& ips) {
    if (const std::optional<uint32_t> literal = platform::Ipv4Address(name)) {
        ips.push_back(*literal);
        return true;
    }
    const std::string_view text(name);
    const bool test = EndsWith(text, ".test");
    // substr clamps to the text's length, so names shorter than eight characters only compare
    // unequal.
    const bool nowhere = text.substr(0, 8) == "nowhere.";
    if (!test && !nowhere)
        return false;
    State& state = Shared();
    std::unique_lock lock(state.mutex);
    ++state.inside;
    ++state.lookups[name];
    // Wakes WaitForLookups callers, which check the new count.
    state.changed.notify_all();
    // The ten-second bound ends a lookup that no test releases.
    state.changed.wait_for(lock, 10s, [&] { return state.released; });
    --state.inside;
    // Wakes the destructor, which waits for inside to reach zero.
    state.changed.notify_all();
    if (nowhere)
        return false;
    ips.push_back(kLoopbackAddress);
    return true;
}

}  // namespace

HeldResolver::HeldResolver() {
    State& state = Shared();
    {
        std::lock_guard lock(state.mutex);
        // Clears the lookups of any earlier resolver, so counts start from zero for this one.
        state.released = false;
        state.lookups.clear();
    }
    // Installed only after the state is reset, so the first lookup already waits.
    platform::SetResolver(&Answer);
}

HeldResolver::~HeldResolver() {
    Release();
    State& state = Shared();
    {
        std::unique_lock lock(state.mutex);
        // Waits at most five seconds; the seam is then removed even if a thread is still
        // returning.
        state.changed.wait_for(lock, 5s, [&] { return state.inside == 0; });
    }
    platform::SetResolver(nullptr);
}

void HeldResolver::Release() {
    State& state = Shared();
    {
        std::lock_guard lock(state.mutex);
        state.released = true;
    }
    // Notified after the lock is dropped; every waiting lookup rechecks released.
    state.changed.notify_all();
}

bool HeldResolver::Released() const {
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    return state.released;
}

int HeldResolver::Lookups(const std::string& name) const {
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    const auto it = state.lookups.find(name);
    return it == state.lookups.end() ? 0 : it->second;
}

bool HeldResolver::WaitForLookups(const std::string& name, int count, int timeoutMs) const {
    State& state = Shared();
    std::unique_lock lock(state.mutex);
    // The predicate is checked first, so a count already reached returns true at once; false means
    // the timeout passed first.
    return state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto it = state.lookups.find(name);
        return it != state.lookups.end() && it->second >= count;
    });
}

}  // namespace tvxtest
