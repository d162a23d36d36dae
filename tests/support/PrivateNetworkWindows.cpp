#include "support/PrivateNetwork.h"

namespace tvxtest {

// Windows has no network namespaces: the tests that need one skip here.
const bool kHasPrivateNetworks = false;

namespace {

constexpr const char* kNone = "network namespaces are Linux's own";

}  // namespace

bool EnterPrivateNetwork(std::string& why, bool) {
    why = kNone;
    return false;
}

bool SetProbeInterface(bool) {
    return false;
}

bool RouteToUnreachableNetwork(uint32_t&, std::string& why) {
    why = kNone;
    return false;
}

}  // namespace tvxtest
