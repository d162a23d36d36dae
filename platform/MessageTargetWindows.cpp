#include <winsock2.h>
#include <windows.h>

#include "platform/MessageTarget.h"

namespace platform {

// A window that is gone (or a full queue) loses the message: the host has
// closed, and nothing waits for it any more.
void WindowMessageTarget::Post(uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    PostMessageW(reinterpret_cast<HWND>(window_), message, static_cast<WPARAM>(wParam),
                 static_cast<LPARAM>(lParam));
}

}  // namespace platform
