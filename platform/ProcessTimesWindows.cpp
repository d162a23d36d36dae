/*
 * Gives this process's CPU time from GetProcessTimes as kernel plus user time. Waited children's
 * time is always zero here.
 */
#include <winsock2.h>
#include <windows.h>

#include "platform/ProcessTimes.h"

namespace platform {
namespace {

// A FILETIME span counts 100 ns units.
double Seconds(const FILETIME& t) {
    // The two 32-bit halves make one 64-bit count of 100 ns units, so 10,000,000 units are one
    // second.
    const unsigned long long units =
        (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<double>(units) / 1e7;
}

}  // namespace

double ProcessCpuSeconds() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    return Seconds(kernel) + Seconds(user);
}

double WaitedChildrenCpuSeconds() {
    return 0;
}

}  // namespace platform
