#include "support/PrivateNetwork.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace tvxtest {

const bool kHasPrivateNetworks = true;

namespace {

constexpr char kProbeInterface[] = "tvxprobe0";

bool SetLinkUp(const char* name) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    ::close(s);
    return ok;
}

// A setting of this thread's network namespace.
bool WriteSetting(const std::string& path, const char* value) {
    std::ofstream file(path);
    file << value;
    file.flush();
    return static_cast<bool>(file);
}

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

bool EnterPrivateNetwork(std::string& why, bool mounts) {
    if (::unshare(CLONE_NEWNET | (mounts ? CLONE_NEWNS : 0)) != 0) {
        why = std::string("unshare: ") + std::strerror(errno);
        return false;
    }
    if (mounts && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("private mounts: ") + std::strerror(errno);
        return false;
    }
    if (!SetLinkUp("lo")) {
        why = "loopback cannot be brought up";
        return false;
    }
    // A veth pair needs no hardware and keeps its carrier inside the namespace.
    const std::string name = kProbeInterface;
    if (!Run("ip link add " + name + " type veth peer name " + name + "p") ||
        !Run("ip addr add 198.18.0.1/32 dev " + name) || !Run("ip link set " + name + "p up") ||
        !Run("ip link set " + name + " up")) {
        why = "no veth interface for the network probe";
        return false;
    }
    return true;
}

bool SetProbeInterface(bool up) {
    // Both ends: an end that is up keeps an IPv6 link-local address, which the
    // probe counts as a network.
    const std::string name = kProbeInterface;
    const char* state = up ? " up" : " down";
    return Run("ip link set " + name + state) && Run("ip link set " + name + "p" + state);
}

bool RouteToUnreachableNetwork(uint32_t& ip, std::string& why) {
    const std::string name = kProbeInterface;
    const std::string far = name + "p";
    const std::string farMac = "02:54:56:58:00:02";
    // The far end forwards what reaches it, and its rule answers every
    // forwarded packet with "network unreachable". It must take packets from
    // this namespace's own address, which it would drop as martians.
    const std::string conf = "/proc/sys/net/ipv4/conf/";
    if (!WriteSetting("/proc/sys/net/ipv4/ip_forward", "1") ||
        !WriteSetting(conf + "all/rp_filter", "0") || !WriteSetting(conf + far + "/rp_filter", "0") ||
        !WriteSetting(conf + far + "/accept_local", "1")) {
        why = "cannot let the far end forward";
        return false;
    }
    if (!Run("ip link set " + far + " down") ||
        !Run("ip link set " + far + " address " + farMac) || !Run("ip link set " + far + " up") ||
        !Run("ip route add 198.19.128.0/17 dev " + name + " src 198.18.0.1") ||
        !Run("ip neigh replace 198.19.128.1 lladdr " + farMac + " dev " + name + " nud permanent") ||
        !Run("ip rule add iif " + far + " pref 100 unreachable")) {
        why = "no route to an unreachable network";
        return false;
    }
    ip = htonl(0xC6138001u);
    return true;
}

}  // namespace tvxtest
