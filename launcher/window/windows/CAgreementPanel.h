#pragma once

// The data-collection notice of the high-speed download: a tall picture
// scrolled by the mouse wheel and a scroll bar, with the consent check box
// and its text. It lies below the window's visible 640x380 area, so its
// check box stays checked and the user never sees it; it is laid out all the
// same, as the window's own part of the page.

#include "launcher/controls/windows/Win32.h"

#include "launcher/controls/windows/CScrollImage.h"
#include "launcher/controls/windows/CTransparentStatic.h"

namespace launcher {

class CAgreementPanel {
  public:
    CAgreementPanel() = default;
    CAgreementPanel(const CAgreementPanel&) = delete;
    CAgreementPanel& operator=(const CAgreementPanel&) = delete;

    // Creates the parts as hidden children of window.
    [[nodiscard]] bool Create(HWND window);
    // Places the parts, loads the built-in notice picture, checks and shows
    // the check box and its text.
    void Layout(HFONT textFont);

    // A wheel turn over the window, 120 a notch; partial notches of
    // fine-grained wheels add up.
    void Wheel(int delta);
    // WM_VSCROLL of the panel's scroll bar.
    void OnScroll(int request);
    void ScrollTo(int offset);
    [[nodiscard]] int Offset() const;

    HWND CheckBox() const { return check_; }
    HWND ScrollBar() const { return bar_; }
    CTransparentStatic& Text() { return text_; }
    CScrollImage& Picture() { return picture_; }

  private:
    HWND window_ = nullptr;
    CScrollImage picture_;
    HWND check_ = nullptr;
    CTransparentStatic text_;
    HWND bar_ = nullptr;
    int wheelRemainder_ = 0;
};

}  // namespace launcher
