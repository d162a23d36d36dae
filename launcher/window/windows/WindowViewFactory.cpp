// The Windows window view that start-up makes: the Win32 window over the
// download controller.
#include <memory>

#include "launcher/app/WindowView.h"
#include "launcher/core/CDownloaderController.h"
#include "launcher/core/DiskSpace.h"
#include "launcher/dialogs/windows/CFolderChooser.h"
#include "launcher/window/windows/CTVXDownloaderDlg.h"

namespace launcher {
namespace {

// The controller as the window sees it.
class ControllerLink final : public IWindowController {
  public:
    // The config arrives by value and is moved into the controller, which is given the window as
    // its view.
    ControllerLink(IDownloaderView& view, DownloaderConfig config)
        : controller_(view, std::move(config)) {}
    // Each call is passed unchanged to the controller, which the link owns and which lives exactly
    // as long as the link.
    void OnInitialise() override { controller_.OnInitialise(); }
    void HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t lParam) override {
        controller_.HandleMessage(message, wParam, lParam);
    }
    void OnCommand(Control control) override { controller_.OnCommand(control); }
    void OnCloseRequest() override { controller_.OnCloseRequest(); }
    void OnDestroy() override { controller_.OnDestroy(); }

  private:
    CDownloaderController controller_;
};

}  // namespace

// Answers true: this build has a window view to make.
bool HasWindowView() {
    return true;
}

std::unique_ptr<IMainWindow> MakeWindowView(const DownloaderConfig& config) {
    auto window = std::make_unique<CTVXDownloaderDlg>(
        config.gameTitle,
        [&config](IDownloaderView& view) { return std::make_unique<ControllerLink>(view, config); },
        std::make_unique<CFolderChooser>(&FreeBytes));
    // A window that could not be created yields no view, and the half-built window is destroyed
    // with its unique pointer.
    if (!window->Created())
        return nullptr;
    return window;
}

}  // namespace launcher
