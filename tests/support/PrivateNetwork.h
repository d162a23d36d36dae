#pragma once

#include <cstdint>
#include <string>

namespace tvxtest {

// Whether this system has network namespaces (Linux); tests that need one
// skip where it has none, and fail on Linux when one cannot be made.
extern const bool kHasPrivateNetworks;

// Moves the calling thread (and every process it starts later) into a fresh
// network namespace with loopback up and one more interface with an address
// from 198.18.0.0/15, so the network probe reads "up"; nothing is ever sent to
// it. With mounts = true also into a mount namespace of its own, so the test
// can mount small file systems. False (with a reason) when that is impossible.
// Threads started afterwards (the library's worker) share the namespace.
bool EnterPrivateNetwork(std::string& why, bool mounts = false);
// Takes the extra interface down or up again.
bool SetProbeInterface(bool up);
// In the private network: routes 198.19.128.0/17 out of the extra interface and
// back in at its other end, where the network is unreachable, so that a
// connect to it fails only after its SYN left, with an ICMP "network
// unreachable" answered at once. ip receives 198.19.128.1 (network byte order).
bool RouteToUnreachableNetwork(uint32_t& ip, std::string& why);

}  // namespace tvxtest
