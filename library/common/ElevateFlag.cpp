#include "library/common/ElevateFlag.h"

#include <atomic>

namespace {

// Stored on the host's thread at set-up, read on the worker when the engine starts.
std::atomic<int32_t> gElevate{1};

}  // namespace

int32_t ElevateFlag() {
    return gElevate.load();
}

void SetElevateFlag(uint8_t value) {
    gElevate.store(value);
}
