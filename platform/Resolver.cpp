/*
 * Resolves a name to IPv4 addresses in network order, through an installed override or else the
 * system lookup, and drops repeated addresses. A null or empty name, a failed lookup or an empty
 * result all return false.
 */
#include "platform/Resolver.h"

#include <algorithm>
#include <atomic>

#include "platform/detail/SystemResolve.h"

namespace platform {
namespace {

std::atomic<ResolverOverride> gResolver{nullptr};

// Keeps the first occurrence of each address, in order.
void RemoveDuplicates(std::vector<uint32_t>& ips) {
    // end marks the kept prefix, and an element is copied there only if it is not already in it,
    // so 1,2,1,3 becomes 1,2,3.
    auto end = ips.begin();
    for (auto it = ips.begin(); it != ips.end(); ++it) {
        if (std::find(ips.begin(), end, *it) == end)
            *end++ = *it;
    }
    ips.erase(end, ips.end());
}

}  // namespace

bool ResolveAll(const char* name, std::vector<uint32_t>& ipsNetworkOrder) {
    ipsNetworkOrder.clear();
    if (!name || !*name)
        return false;
    // Loaded once, so a concurrent SetResolver cannot swap the function between the test and the
    // call.
    const ResolverOverride resolver = gResolver.load();
    const bool resolved =
        resolver ? resolver(name, ipsNetworkOrder) : detail::SystemResolve(name, ipsNetworkOrder);
    if (!resolved) {
        // A failing resolver may have left partial results.
        ipsNetworkOrder.clear();
        return false;
    }
    RemoveDuplicates(ipsNetworkOrder);
    return !ipsNetworkOrder.empty();
}

void SetResolver(ResolverOverride resolver) {
    gResolver.store(resolver);
}

}  // namespace platform
