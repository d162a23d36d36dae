/*
 * Reads CPU time through getrusage, for this process or for the children it has already waited
 * for; a failed call counts as zero.
 */
#include <sys/resource.h>

#include "platform/ProcessTimes.h"

namespace platform {
namespace {

double CpuOf(int who) {
    rusage usage{};
    if (getrusage(who, &usage) != 0)
        return 0;
    // Seconds and microseconds are summed separately, so 0.6 s plus 0.7 s of microseconds still
    // comes out as 1.3 s.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

double ProcessCpuSeconds() {
    return CpuOf(RUSAGE_SELF);
}

double WaitedChildrenCpuSeconds() {
    return CpuOf(RUSAGE_CHILDREN);
}

}  // namespace platform
