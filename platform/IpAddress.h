#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Whether text is an IPv4 or IPv6 address literal ("127.0.0.1", "::1")
// rather than a host name.
bool IsIpAddressLiteral(const char* text);

// The IPv4 address of dotted text ("10.0.0.1"), in network byte order, as the
// system's own parser reads it; none for anything else.
std::optional<uint32_t> Ipv4Address(const char* text);

}  // namespace platform
