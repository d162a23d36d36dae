/*
 * Reports a connection when an interface is up, is not loopback, and carries an IPv4 or IPv6
 * address; failure to list interfaces counts as offline.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include "platform/detail/InterfaceProbe.h"

namespace platform::detail {

bool InterfaceProbe() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool up = false;
    // The loop stops at the first match.
    for (const ifaddrs* it = list; it && !up; it = it->ifa_next) {
        const bool hasAddress = it->ifa_addr && (it->ifa_addr->sa_family == AF_INET ||
                                                 it->ifa_addr->sa_family == AF_INET6);
        up = hasAddress && (it->ifa_flags & IFF_UP) && !(it->ifa_flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return up;
}

}  // namespace platform::detail
