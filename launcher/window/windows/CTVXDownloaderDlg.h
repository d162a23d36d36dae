#pragma once

// The launcher's main window on Windows: a frameless, skinned 640x380
// window that shows what the logic behind it decides. It owns that logic
// (the download controller in the program), feeds it the posted messages
// one at a time on the user-interface thread, and forwards the buttons, the
// Escape key and the close request. It stays invisible, 0x0 at the screen
// origin, until the skin has been applied.

#include "launcher/controls/windows/Win32.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/app/IMainWindow.h"
#include "launcher/app/windows/CWin32MessageBox.h"
#include "launcher/controls/windows/CGdiBitmap.h"
#include "launcher/controls/windows/CSkinButton.h"
#include "launcher/controls/windows/CSkinProgress.h"
#include "launcher/controls/windows/CSkinToolTip.h"
#include "launcher/controls/windows/CTransparentStatic.h"
#include "launcher/core/IDownloaderView.h"
#include "launcher/window/windows/CAgreementPanel.h"
#include "launcher/window/windows/CSkinImageMap.h"
#include "launcher/window/windows/IWindowController.h"

namespace launcher {

class CNowLoading;

class CTVXDownloaderDlg final : public IDownloaderView, public IMainWindow {
  public:
    using ControllerMaker = std::function<std::unique_ptr<IWindowController>(IDownloaderView&)>;

    // gameTitle is UTF-8. browser shows the folder browser; boxes replace
    // the system's message boxes when given (tests script them) and must
    // outlive the window. The controller is made once the window's parts
    // exist.
    CTVXDownloaderDlg(std::string gameTitle, const ControllerMaker& makeController,
                      std::unique_ptr<IFolderBrowser> browser, IMessageBox* boxes = nullptr);
    ~CTVXDownloaderDlg() override;
    CTVXDownloaderDlg(const CTVXDownloaderDlg&) = delete;
    CTVXDownloaderDlg& operator=(const CTVXDownloaderDlg&) = delete;

    // False when the system refused the window (nothing else works then).
    [[nodiscard]] bool Created() const { return window_ != nullptr; }
    HWND Handle() const { return window_; }

    // The controller starts; Run does it first, later calls do nothing.
    void Initialise();
    // Initialises and runs the message loop until the window ends; then the
    // controller shuts the download down.
    int Run() override;
    void Activate() override;
    [[nodiscard]] bool Ended() const { return ended_; }
    // A message about to be dispatched by a loop of this thread: the Escape
    // key over the window is the close button. True when it was taken.
    bool PreTranslate(const MSG& message);

    IMessageBox& MessageBox() override;
    IFolderBrowser& FolderBrowser() override;
    void SetTitle(std::string_view title) override;
    void EnableControl(Control control, bool enabled) override;
    void ShowControl(Control control, bool shown) override;
    void SetChecked(Control control, bool checked) override;
    bool IsChecked(Control control) const override;
    void SetHint(Control control, std::string_view text) override;
    void SetProgress(int percent) override;
    void PlaceNoticeForInstall() override;
    void Refresh(const DisplayStrings& strings) override;
    void ApplySkin(const UnpackedSkin& skin) override;
    ResumeAnswer RunResumeDialog() override;
    void RunWaitDialog() override;
    void PostToSelf(uint32_t message, uintptr_t wParam, uintptr_t lParam) override;
    void PostQuit() override;
    void CloseWindow() override;

    // The parts, for whoever needs to look at them.
    HWND Part(Control control) const;
    CTransparentStatic* Label(Control control);
    CSkinButton* Button(Control control);
    CSkinProgress& Progress() { return progress_; }
    CAgreementPanel& Agreement() { return agreement_; }
    const CSkinToolTip& ToolTip() const { return toolTip_; }
    // The wait dialog while it runs; nullptr otherwise.
    CNowLoading* WaitDialog() const { return waitDialog_; }

  private:
    struct Posted {
        uint32_t message;
        uintptr_t wParam;
        uintptr_t lParam;
    };
    struct FontDelete {
        void operator()(HFONT font) const { DeleteObject(font); }
    };
    using FontPtr = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDelete>;

    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    bool CreateParts();
    void PaintSurface(HDC dc) const;
    void SkinButtons();
    void SkinProgress();
    void RepaintArea(HWND part) const;
    void OnWake();
    void OnPosted(const Posted& posted);
    void OnQuit();
    void End();
    void OnCommand(int id);

    std::string gameTitle_;
    std::unique_ptr<IFolderBrowser> browser_;
    CWin32MessageBox ownBoxes_;
    IMessageBox* boxes_;

    HWND window_ = nullptr;
    FontPtr labelFont_;
    FontPtr noticeFont_;
    HBRUSH surfaceBrush_ = nullptr;
    CSkinImageMap images_;
    std::map<Control, CTransparentStatic> labels_;
    std::map<Control, CSkinButton> buttons_;
    CSkinProgress progress_;
    CSkinToolTip toolTip_;
    CAgreementPanel agreement_;
    CNowLoading* waitDialog_ = nullptr;

    std::mutex postedMutex_;
    std::deque<Posted> posted_;

    bool initialised_ = false;
    bool ended_ = false;
    bool quitRequested_ = false;
    bool shown_ = false;
    bool dragging_ = false;
    POINT dragPointer_{};
    POINT dragWindow_{};

    // Last, so that it is gone before the parts it talks to.
    std::unique_ptr<IWindowController> controller_;
};

}  // namespace launcher
