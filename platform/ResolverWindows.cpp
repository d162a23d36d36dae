#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/detail/SystemResolve.h"
#include "platform/windows/Winsock.h"

namespace platform::detail {

bool SystemResolve(const char* name, std::vector<uint32_t>& ips) {
    if (!EnsureWinsock())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type, so each address comes once per lookup rather than once
    // per protocol.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0)
        return false;
    for (const addrinfo* it = list; it; it = it->ai_next) {
        if (it->ai_family != AF_INET || !it->ai_addr || it->ai_addrlen < sizeof(sockaddr_in))
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(it->ai_addr);
        ips.push_back(address->sin_addr.s_addr);
    }
    freeaddrinfo(list);
    return true;
}

}  // namespace platform::detail
