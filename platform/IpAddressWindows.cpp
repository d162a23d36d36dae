/*
 * Classifies and parses address literals with Winsock's inet_pton; a null text is neither, and the
 * IPv4 value keeps network byte order as s_addr holds it.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/IpAddress.h"

namespace platform {

bool IsIpAddressLiteral(const char* text) {
    if (!text)
        return false;
    unsigned char address[16];
    return inet_pton(AF_INET, text, address) == 1 || inet_pton(AF_INET6, text, address) == 1;
}

std::optional<uint32_t> Ipv4Address(const char* text) {
    in_addr address{};
    if (!text || inet_pton(AF_INET, text, &address) != 1)
        return std::nullopt;
    return static_cast<uint32_t>(address.s_addr);
}

}  // namespace platform
