#pragma once

// What the Windows main window tells the logic behind it: the download
// controller in the program, a recorder in the window's own tests. Every
// call runs on the user-interface thread.

#include <cstdint>

#include "launcher/core/IDownloaderView.h"

namespace launcher {

class IWindowController {
  public:
    virtual ~IWindowController() = default;
    // The window exists: start the library and ask for the file list.
    virtual void OnInitialise() = 0;
    // A message posted with PostToSelf (the library's events among them).
    virtual void HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t lParam) = 0;
    // A button, or the Escape key as Close.
    virtual void OnCommand(Control control) = 0;
    // The system asks the window to close (window menu, Alt+F4).
    virtual void OnCloseRequest() = 0;
    // The window is going away; runs once.
    virtual void OnDestroy() = 0;
};

}  // namespace launcher
