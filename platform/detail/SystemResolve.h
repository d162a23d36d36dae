#pragma once

#include <cstdint>
#include <vector>

namespace platform::detail {

// The system resolver's IPv4 answer for name, appended in its order (each
// system's resolver file). False when the lookup failed.
bool SystemResolve(const char* name, std::vector<uint32_t>& ipsNetworkOrder);

}  // namespace platform::detail
