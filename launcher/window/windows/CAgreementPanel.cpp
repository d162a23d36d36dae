/*
 * Builds and drives the agreement panel, made of a picture child, a check box, its text label and
 * a vertical scroll bar, all children of the main window. Create makes the parts hidden, and
 * Layout later fills and shows them, so Create must run first. The scroll bar's position is the
 * only store of the scroll offset. Wheel turns, scroll-bar requests and direct calls all end in
 * ScrollTo, which clamps the offset to 0..kAgreementMaxOffset and moves the bar and the picture
 * together before repainting the panel area.
 */
#include "launcher/window/windows/CAgreementPanel.h"

#include <algorithm>

#include "launcher/controls/windows/ControlWindow.h"
#include "launcher/controls/windows/WideText.h"
#include "launcher/dialogs/windows/BuiltinResources.h"
#include "launcher/window/windows/Win32Layout.h"

namespace launcher {
namespace {

// Child ids; the check box uses the Agreement control's value so the window's Part and SetChecked
// find it through that control.
constexpr int kPictureId = 1024;
constexpr int kCheckId = static_cast<int>(Control::Agreement);
constexpr int kTextId = 1026;
constexpr int kWheelNotch = WHEEL_DELTA;
constexpr char kConsentText[] = "위의 개인정보 수집 및 이용에 동의합니다.";

}  // namespace

bool CAgreementPanel::Create(HWND window) {
    using namespace layout;
    window_ = window;
    const RECT panel = ToRect(kAgreementPanel);
    // The picture child covers the panel rectangle exactly; the scroll bar is put just to its
    // right.
    bool made = picture_.Create(window, kPictureId, panel, false);
    check_ = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX,
                             kAgreementCheck.x, kAgreementCheck.y, 13, 13, window,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCheckId)),
                             ProgramInstance(), nullptr);
    // The text is only created when the picture and the check box exist, because && stops at the
    // first failure.
    made = made && check_ &&
           text_.Create(
               window, kTextId,
               {kAgreementText.x, kAgreementText.y, kAgreementText.x + 300, kAgreementText.y + 14},
               Widen(kConsentText), false);
    // The bar has no child id, so the window recognises its WM_VSCROLL by comparing its handle.
    bar_ = CreateWindowExW(0, L"SCROLLBAR", L"", WS_CHILD | SBS_VERT, panel.right, panel.top,
                           kScrollBarWidth, panel.bottom - panel.top, window, nullptr,
                           ProgramInstance(), nullptr);
    return made && bar_;
}

void CAgreementPanel::Layout(HFONT textFont) {
    using namespace layout;
    const std::span<const std::byte> bytes = AgreementPictureBytes();
    // Layout can run only after the notice picture is loaded, since the picture comes from
    // built-in bytes.
    picture_.SetBitmap(DecodePicture(bytes.data(), bytes.size()));
    ShowWindow(picture_.Handle(), SW_SHOWNA);

    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_POS;
    info.nMin = 0;
    // The range matches ScrollTo's clamp, so the bar's position and the picture offset never
    // disagree.
    info.nMax = kAgreementMaxOffset;
    info.nPos = 0;
    SetScrollInfo(bar_, SB_CTL, &info, FALSE);
    ShowWindow(bar_, SW_SHOWNA);

    // Starts checked.
    SendMessageW(check_, BM_SETCHECK, BST_CHECKED, 0);
    ShowWindow(check_, SW_SHOWNA);
    text_.SetFont(textFont);
    text_.SetColors(RGB(0, 0, 0));
    ShowWindow(text_.Handle(), SW_SHOWNA);
}

// Adds partial deltas until a whole notch is reached. For example, three fine turns of 40 give 40,
// 80 and then 120, which is one notch with remainder 0. Integer division truncates toward zero, so
// -50 followed by -80 gives -130: one notch down with -10 kept. A positive notch count lowers the
// offset, and a negative count raises it.
void CAgreementPanel::Wheel(int delta) {
    wheelRemainder_ += delta;
    const int notches = wheelRemainder_ / kWheelNotch;
    wheelRemainder_ -= notches * kWheelNotch;
    if (notches != 0)
        ScrollTo(Offset() - notches * layout::kAgreementWheelStep);  // away from the user: up
}

void CAgreementPanel::OnScroll(int request) {
    using namespace layout;
    switch (request) {
        case SB_LINEUP:
            ScrollTo(Offset() - kAgreementLineStep);
            break;
        case SB_LINEDOWN:
            ScrollTo(Offset() + kAgreementLineStep);
            break;
        case SB_PAGEUP:
            ScrollTo(Offset() - kAgreementPageStep);
            break;
        case SB_PAGEDOWN:
            ScrollTo(Offset() + kAgreementPageStep);
            break;
        case SB_THUMBTRACK:
        // The track position is read from the bar because only the request code reaches this
        // method.
        case SB_THUMBPOSITION: {
            SCROLLINFO info{};
            info.cbSize = sizeof(info);
            info.fMask = SIF_TRACKPOS;
            GetScrollInfo(bar_, SB_CTL, &info);
            ScrollTo(info.nTrackPos);
            break;
        }
        case SB_TOP:
            ScrollTo(0);
            break;
        case SB_BOTTOM:
            ScrollTo(kAgreementMaxOffset);
            break;
        default:
            break;
    }
}

void CAgreementPanel::ScrollTo(int offset) {
    // Out-of-range requests are pinned. For example, a line-up at offset 0 gives 0 -
    // kAgreementLineStep, which is clamped back to 0.
    const int clamped = std::clamp(offset, 0, layout::kAgreementMaxOffset);
    SetScrollPos(bar_, SB_CTL, clamped, TRUE);
    picture_.SetVerticalOffset(clamped);
    RECT panel = layout::ToRect(layout::kAgreementPanel);
    // Erasing the panel rectangle with all its children lets the parent repaint under the moved
    // picture.
    RedrawWindow(window_, &panel, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Reads the bar each time, so Offset always reflects the last ScrollTo.
int CAgreementPanel::Offset() const {
    return GetScrollPos(bar_, SB_CTL);
}

}  // namespace launcher
