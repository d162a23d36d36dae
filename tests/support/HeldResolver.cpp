#include "support/HeldResolver.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/Resolver.h"

namespace tvxtest {
namespace {

using namespace std::chrono_literals;

// Process-wide, as the seam is; the destructor of HeldResolver waits until no
// lookup thread is inside it.
struct State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool released = true;
    int inside = 0;
    std::map<std::string, int> lookups;
};

State& Shared() {
    static State state;
    return state;
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// An address in network order: its bytes in memory as written.
uint32_t NetworkOrder(const std::array<uint8_t, 4>& bytes) {
    uint32_t ip = 0;
    std::memcpy(&ip, bytes.data(), sizeof ip);
    return ip;
}

// Dotted IPv4 text ("10.0.0.1": four decimal parts of 0-255, no leading
// zeros), as the system's parser takes it.
bool ParseDotted(std::string_view text, uint32_t& ip) {
    std::array<uint8_t, 4> bytes{};
    size_t part = 0;
    size_t at = 0;
    while (part < bytes.size()) {
        size_t end = at;
        unsigned value = 0;
        while (end < text.size() && end - at < 4 && text[end] >= '0' && text[end] <= '9')
            value = value * 10 + static_cast<unsigned>(text[end++] - '0');
        const size_t digits = end - at;
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[at] == '0'))
            return false;
        bytes[part++] = static_cast<uint8_t>(value);
        if (part == bytes.size())
            at = end;
        else if (end < text.size() && text[end] == '.')
            at = end + 1;
        else
            return false;
    }
    if (at != text.size())
        return false;
    ip = NetworkOrder(bytes);
    return true;
}

bool Answer(const char* name, std::vector<uint32_t>& ips) {
    uint32_t literal = 0;
    if (ParseDotted(name, literal)) {
        ips.push_back(literal);
        return true;
    }
    const std::string_view text(name);
    const bool test = EndsWith(text, ".test");
    const bool nowhere = text.substr(0, 8) == "nowhere.";
    if (!test && !nowhere)
        return false;
    State& state = Shared();
    std::unique_lock lock(state.mutex);
    ++state.inside;
    ++state.lookups[name];
    state.changed.notify_all();
    state.changed.wait_for(lock, 10s, [&] { return state.released; });
    --state.inside;
    state.changed.notify_all();
    if (nowhere)
        return false;
    ips.push_back(NetworkOrder({127, 0, 0, 1}));
    return true;
}

}  // namespace

HeldResolver::HeldResolver() {
    State& state = Shared();
    {
        std::lock_guard lock(state.mutex);
        state.released = false;
        state.lookups.clear();
    }
    platform::SetResolver(&Answer);
}

HeldResolver::~HeldResolver() {
    Release();
    State& state = Shared();
    {
        std::unique_lock lock(state.mutex);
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
    return state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto it = state.lookups.find(name);
        return it != state.lookups.end() && it->second >= count;
    });
}

}  // namespace tvxtest
