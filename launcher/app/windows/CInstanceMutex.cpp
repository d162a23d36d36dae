#include "launcher/app/windows/CInstanceMutex.h"

#include "launcher/controls/windows/Win32.h"
#include "launcher/controls/windows/WideText.h"

namespace launcher {

InstanceClaim ClaimInstanceMutex(std::string_view name) {
    // Initially unowned: only whether it existed matters, and no thread has
    // to release it.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, Widen(name).c_str());
    if (mutex == nullptr)
        return InstanceClaim::kNotCreated;
    // Deliberately left open until the process ends.
    return GetLastError() == ERROR_ALREADY_EXISTS ? InstanceClaim::kOtherRuns
                                                  : InstanceClaim::kFirst;
}

bool ActivateWindowTitled(std::string_view title) {
    const HWND window = FindWindowW(nullptr, Widen(title).c_str());
    if (window == nullptr)
        return false;
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    return true;
}

}  // namespace launcher
