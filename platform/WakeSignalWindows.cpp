/*
 * Backs the signal with an unnamed manual-reset event, kept in the handle field as an integer; the
 * event stays signalled through any number of waits until Clear resets it.
 */
#include <winsock2.h>
#include <windows.h>

#include "platform/WakeSignal.h"

namespace platform {
namespace {

HANDLE Native(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

// A manual-reset event: signalled from Raise() until Clear().
WakeSignal::WakeSignal() {
    // CreateEventW returns null on failure, so handle_ stays kNone and IsValid reports false.
    if (HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr))
        handle_ = reinterpret_cast<std::intptr_t>(event);
}

WakeSignal::~WakeSignal() {
    if (handle_ != kNone)
        CloseHandle(Native(handle_));
}

void WakeSignal::Raise() {
    SetEvent(Native(handle_));
}

void WakeSignal::Clear() {
    ResetEvent(Native(handle_));
}

}  // namespace platform
