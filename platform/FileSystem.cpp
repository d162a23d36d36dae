/*
 * Sends free-space queries to a test probe when one is set, otherwise to SystemFreeBytes; the
 * atomic lets the probe change while other threads query.
 */
#include "platform/FileSystem.h"

#include <atomic>

#include "platform/SystemFreeBytes.h"

namespace platform {
namespace {

std::atomic<FreeBytesProbe> gFreeBytesProbe{nullptr};

}  // namespace

int64_t FreeBytes(const std::string& path) {
    if (FreeBytesProbe probe = gFreeBytesProbe.load())
        return probe(path);
    return SystemFreeBytes(path);
}

void SetFreeBytesProbe(FreeBytesProbe probe) {
    gFreeBytesProbe.store(probe);
}

}  // namespace platform
