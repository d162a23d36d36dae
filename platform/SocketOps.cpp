/*
 * Resolves names through platform::ResolveAll: a null or empty name gives kBadArgument, no address
 * gives kFail, and Resolve keeps only the first address found.
 */
#include "platform/SocketOps.h"

#include "platform/Resolver.h"

namespace platform::sock {

net::Result Resolve(const char* name, uint32_t& ip) {
    std::vector<uint32_t> all;
    const net::Result result = ResolveAll(name, all);
    if (net::Succeeded(result))
        ip = all.front();
    return result;
}

net::Result ResolveAll(const char* name, std::vector<uint32_t>& out) {
    if (!name || !*name)
        return net::kBadArgument;
    std::vector<uint32_t> found;
    if (!platform::ResolveAll(name, found) || found.empty())
        return net::kFail;
    // Appends rather than replaces, so addresses already in out stay ahead of the new ones.
    out.insert(out.end(), found.begin(), found.end());
    return net::kOk;
}

}  // namespace platform::sock
