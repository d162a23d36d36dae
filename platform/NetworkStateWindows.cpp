/*
 * Reports a connection when an adapter other than software loopback is operationally up with at
 * least one unicast address; a failed listing counts as offline.
 */
#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>

#include <vector>

#include "platform/detail/InterfaceProbe.h"

namespace platform::detail {

bool InterfaceProbe() {
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the two calls: a few tries with the size asked for.
    for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        // On overflow the call writes the needed size into size, which the next attempt resizes
        // to; after three overflows the probe gives up.
        status = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (status != NO_ERROR)
        return false;
    for (auto* it = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); it;
         it = it->Next) {
        if (it->IfType != IF_TYPE_SOFTWARE_LOOPBACK && it->OperStatus == IfOperStatusUp &&
            it->FirstUnicastAddress)
            return true;
    }
    return false;
}

}  // namespace platform::detail
