// tvx-launcher.exe: the game downloader on Windows. It takes no arguments;
// everything it needs is built in. Start-up prepares the window system,
// keeps a second launcher for the same file list from running, and runs the
// skinned window until it ends.
#include "launcher/controls/windows/Win32.h"

#include <commctrl.h>
#include <objbase.h>

#include <memory>

#include "launcher/app/BuiltinValues.h"
#include "launcher/app/CTVXDownloaderApp.h"
#include "launcher/app/WindowView.h"
#include "launcher/app/windows/CInstanceMutex.h"
#include "launcher/app/windows/CWin32MessageBox.h"
#include "launcher/controls/windows/CGdiBitmap.h"
#include "launcher/core/InstanceName.h"

namespace {

// COM for the folder browser, on the thread that becomes the window's.
class ComSession {
  public:
    ComSession() : started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComSession() {
        if (started_)
            CoUninitialize();
    }
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;

  private:
    bool started_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // No fault or critical-error dialog box of the system: a player who meets
    // one has nothing to answer in it, and it would hold the launcher open.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // The command line is not acted upon.
    const launcher::DownloaderConfig config = launcher::BuiltinDownloaderConfig();

    INITCOMMONCONTROLSEX controls{sizeof(controls), 0xFF};
    InitCommonControlsEx(&controls);
    const ComSession com;
    const launcher::CGdiplusSession gdiplus;

    const launcher::InstanceClaim claim =
        launcher::ClaimInstanceMutex(launcher::SingleInstanceName(config.fileListUrl));
    if (claim == launcher::InstanceClaim::kOtherRuns) {
        launcher::CWin32MessageBox box;  // no owner: this process has no window
        if (box.Show(config.gameTitle, launcher::kAlreadyRunningText,
                     launcher::MessageButtons::kOk) == launcher::MessageAnswer::kOk)
            launcher::ActivateWindowTitled(config.gameTitle);
        return 0;
    }

    std::unique_ptr<launcher::IMainWindow> window = launcher::MakeWindowView(config);
    if (!window)
        return 1;
    return window->Run();
}
