/*
 * Draws an owner-drawn button: a picture for each state over either a fill colour or a saved copy
 * of the parent's surface, with an optional flat 3D frame and a caption. Create makes a standard
 * button with BS_OWNERDRAW and subclasses it with this object as reference data. SubclassProc
 * forwards messages to Handle, which tracks hovering and turns double clicks into presses. Draw
 * composes the whole face in an off-screen canvas and copies it to the screen in one BitBlt, which
 * is why erasing is skipped and Repaint never asks for it. The subclass is removed at
 * WM_NCDESTROY, or in the destructor if the window is still alive.
 */
#include "launcher/controls/windows/CSkinButton.h"

#include <commctrl.h>

#include <algorithm>

#include "launcher/controls/windows/ControlWindow.h"

namespace launcher {
namespace {

// The same id is used to add and remove the subclass, so other subclasses on the window are left
// alone.
constexpr UINT_PTR kSubclassId = 0x5342;  // 'SB'

// ExtTextOutW with ETO_OPAQUE and no text fills the rectangle with the DC's background colour, so
// no brush has to be made. That colour is left changed on the DC afterwards.
void Fill(HDC dc, const RECT& r, COLORREF color) {
    SetBkColor(dc, color);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

// Top and left edges in one colour, bottom and right in the other.
void Draw3dRect(HDC dc, RECT r, COLORREF topLeft, COLORREF bottomRight) {
    // For r = {0,0,10,5}: the top row covers x 0..8, the left column y 0..3, the bottom row y 4
    // across x 0..9, and the right column x 9 across y 0..4. Bottom and right are drawn last, so
    // they own the far corners.
    Fill(dc, {r.left, r.top, r.right - 1, r.top + 1}, topLeft);
    Fill(dc, {r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
    Fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    Fill(dc, {r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

// Device contexts with what was selected into them restored on the way out.
class MemoryDc {
  public:
    // The bitmap is deselected only when the object goes out of scope. Callers close a scope
    // before moving or reusing the bitmap, and copying is deleted so each DC is freed exactly
    // once.
    MemoryDc(HDC reference, HBITMAP bitmap) : dc_(CreateCompatibleDC(reference)) {
        old_ = SelectObject(dc_, bitmap);
    }
    ~MemoryDc() {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    HDC Get() const { return dc_; }

  private:
    HDC dc_;
    HGDIOBJ old_;
};

}  // namespace

// Without this, a window that outlives the object would keep calling SubclassProc with a dangling
// pointer. After WM_NCDESTROY, window_ is null and nothing is done.
CSkinButton::~CSkinButton() {
    if (window_)
        RemoveWindowSubclass(window_, &CSkinButton::SubclassProc, kSubclassId);
}

bool CSkinButton::Create(HWND parent, int id, const std::wstring& caption, RECT place,
                         bool visible) {
    const DWORD style = WS_CHILD | WS_TABSTOP | BS_OWNERDRAW | (visible ? WS_VISIBLE : 0);
    window_ = CreateWindowExW(0, WC_BUTTONW, caption.c_str(), style, place.left, place.top,
                              place.right - place.left, place.bottom - place.top, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              ProgramInstance(), nullptr);
    if (!window_)
        return false;
    // The reference data is this object, which SubclassProc reads back. The object therefore must
    // not move or be destroyed while the subclass is installed.
    SetWindowSubclass(window_, &CSkinButton::SubclassProc, kSubclassId,
                      reinterpret_cast<DWORD_PTR>(this));
    return true;
}

// The array index follows the Slot order (0 normal, 1 over, 2 pressed, 3 disabled). The result is
// always Ok.
SkinButtonResult CSkinButton::SetBitmaps(CGdiBitmap normal, COLORREF normalKey, CGdiBitmap over,
                                         COLORREF overKey, CGdiBitmap pressed,
                                         COLORREF pressedKey, CGdiBitmap disabled,
                                         COLORREF disabledKey) {
    // The transparent colour of each picture is applied while drawing
    // (TransparentBlt), which needs no separate mask to be made.
    pictures_[0] = {std::move(normal), normalKey};
    pictures_[1] = {std::move(over), overKey};
    pictures_[2] = {std::move(pressed), pressedKey};
    pictures_[3] = {std::move(disabled), disabledKey};
    Repaint();
    return SkinButtonResult::Ok;
}

bool CSkinButton::HasBitmap(Slot slot) const {
    return !pictures_[static_cast<size_t>(slot)].bitmap.Empty();
}

void CSkinButton::DrawTransparent(bool repaint) {
    // Once set, Draw uses a copy of the parent's surface instead of normalBack_ or overBack_.
    // Nothing here turns it off again.
    transparent_ = true;
    // Taken at the next paint, when the button has its final place.
    parentBackground_ = CGdiBitmap();
    if (repaint)
        Repaint();
}

// imageOrigin_ is reset so the picture starts at the left edge when a caption is shown. The saved
// parent copy is dropped because the button's size has changed.
void CSkinButton::SizeToContent() {
    const CGdiBitmap& normal = pictures_[0].bitmap;
    if (normal.Empty() || !window_)
        return;
    SetWindowPos(window_, nullptr, 0, 0, normal.Width(), normal.Height(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    imageOrigin_ = {0, 0};
    parentBackground_ = CGdiBitmap();
}

void CSkinButton::SetCaption(const std::wstring& caption) {
    SetWindowTextW(window_, caption.c_str());
    Repaint();
}

// Outside check-box mode the call is ignored; any non-zero value counts as checked.
void CSkinButton::SetCheck(int check, bool repaint) {
    if (!checkBox_)
        return;
    checked_ = check != 0;
    if (repaint)
        Repaint();
}

void CSkinButton::Clicked() {
    if (checkBox_)
        SetCheck(checked_ ? 0 : 1);
}

// FALSE skips erasing, because Draw paints every pixel.
void CSkinButton::Repaint() const {
    if (window_)
        InvalidateRect(window_, nullptr, FALSE);
}

// Order of precedence: pressed, then disabled, then mouse over, then normal. A slot that is empty
// is returned as is, and Draw then shows no picture but still uses the normal picture for layout.
const CSkinButton::Picture& CSkinButton::PictureToDraw(bool pressed, bool disabled) const {
    if (pressed)
        return pictures_[static_cast<size_t>(Slot::Pressed)];
    if (disabled)
        return pictures_[static_cast<size_t>(Slot::Disabled)];
    if (mouseOver_)
        return pictures_[static_cast<size_t>(Slot::Over)];
    return pictures_[static_cast<size_t>(Slot::Normal)];
}

// If there is no parent or the copy cannot be made, the previous copy is kept; when that is empty,
// Draw falls back to the fill colour.
void CSkinButton::SaveParentBackground(HDC reference, int width, int height) {
    HWND parent = GetParent(window_);
    CGdiBitmap copy = CGdiBitmap::Create(width, height);
    if (!parent || copy.Empty())
        return;
    RECT place{};
    GetWindowRect(window_, &place);
    // The button's screen rectangle becomes parent client coordinates. A button at (40,20) gets a
    // viewport origin of (-40,-20), so the parent's pixel at (40,20) lands at (0,0) of the copy.
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&place), 2);
    {
        // The inner scope deselects the bitmap from the memory DC before it is stored in
        // parentBackground_.
        MemoryDc dc(reference, copy.Handle());
        // The parent paints its own surface (not its children) into the copy.
        SetViewportOrgEx(dc.Get(), -place.left, -place.top, nullptr);
        SendMessageW(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT);
    }
    parentBackground_ = std::move(copy);
}

// Draw returns without drawing when the canvas for the item's size cannot be created.
void CSkinButton::Draw(const DRAWITEMSTRUCT& item) {
    const int width = item.rcItem.right - item.rcItem.left;
    const int height = item.rcItem.bottom - item.rcItem.top;
    CGdiBitmap canvas = CGdiBitmap::Create(width, height);
    if (canvas.Empty())
        return;
    // The copy is taken again whenever its size no longer matches the button, for example after a
    // resize.
    if (transparent_ && (parentBackground_.Width() != width || parentBackground_.Height() != height))
        SaveParentBackground(item.hDC, width, height);

    // A checked check box counts as pressed, so it shows the pressed picture and the sunken frame.
    const bool pressed = (item.itemState & ODS_SELECTED) != 0 || (checkBox_ && checked_);
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    // The over colours are also used while pressed, even without hovering.
    const bool overState = pressed || mouseOver_;
    const RECT frame{0, 0, width, height};
    {
        MemoryDc dc(item.hDC, canvas.Handle());
        if (transparent_ && !parentBackground_.Empty()) {
            MemoryDc back(item.hDC, parentBackground_.Handle());
            BitBlt(dc.Get(), 0, 0, width, height, back.Get(), 0, 0, SRCCOPY);
        } else {
            Fill(dc.Get(), frame, overState ? overBack_ : normalBack_);
        }
        // A flat button: a sunken frame while pressed, a raised one under
        // the mouse.
        if (drawBorder_ && pressed)
            Draw3dRect(dc.Get(), frame, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
        else if (drawBorder_ && mouseOver_)
            Draw3dRect(dc.Get(), frame, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DSHADOW));

        // At most 63 characters of the caption are drawn.
        wchar_t caption[64] = {};
        const int captionLength = GetWindowTextW(window_, caption, 64);
        const bool hasText = captionLength > 0;
        RECT textRect = frame;
        const Picture& picture = PictureToDraw(pressed, disabled);
        const CGdiBitmap& normal = pictures_[0].bitmap;
        if (!picture.bitmap.Empty() || !normal.Empty()) {
            // Placed by the normal picture when the slot is empty, so the
            // text does not jump between states.
            const CGdiBitmap& measure = picture.bitmap.Empty() ? normal : picture.bitmap;
            // Centred vertically: a 30-pixel button with a 20-pixel picture gives y = 5.
            POINT at{0, (height - measure.Height()) / 2};
            // With a caption, the picture sits at imageOrigin_.x and the text is centred in what
            // remains: a 16-wide picture with x origin 3 leaves text from x = 19. Without a
            // caption, an 80-wide button centres a 16-wide picture at x = 32.
            if (hasText) {
                at.x += imageOrigin_.x;
                textRect.left = measure.Width() + imageOrigin_.x;
            } else {
                at.x += (width - measure.Width()) / 2;
            }
            // A pressed push button shifts its picture and text by pressedOffset_ to look pushed
            // in; a check box does not shift.
            if (pressed && !checkBox_) {
                at.x += pressedOffset_.x;
                at.y += pressedOffset_.y;
            }
            if (!picture.bitmap.Empty()) {
                MemoryDc source(item.hDC, picture.bitmap.Handle());
                TransparentBlt(dc.Get(), at.x, at.y, picture.bitmap.Width(), picture.bitmap.Height(),
                               source.Get(), 0, 0, picture.bitmap.Width(), picture.bitmap.Height(),
                               picture.key);
            }
        }
        if (hasText) {
            if (pressed && !checkBox_)
                OffsetRect(&textRect, pressedOffset_.x, pressedOffset_.y);
            // A font is selected only if one was set and is put back afterwards; otherwise the
            // DC's default font draws the text.
            HGDIOBJ oldFont = font_ ? SelectObject(dc.Get(), font_) : nullptr;
            SetBkMode(dc.Get(), TRANSPARENT);
            const UINT flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
            // Disabled text is drawn twice: first in the highlight colour one pixel down and to
            // the right, then in the shadow colour in place, which gives an embossed look.
            if (disabled) {
                RECT emboss = textRect;
                OffsetRect(&emboss, 1, 1);
                SetTextColor(dc.Get(), GetSysColor(COLOR_3DHILIGHT));
                DrawTextW(dc.Get(), caption, captionLength, &emboss, flags);
                SetTextColor(dc.Get(), GetSysColor(COLOR_3DSHADOW));
            } else {
                SetTextColor(dc.Get(), overState ? overText_ : normalText_);
            }
            DrawTextW(dc.Get(), caption, captionLength, &textRect, flags);
            if (oldFont)
                SelectObject(dc.Get(), oldFont);
        }
        // One copy to the screen shows each state change whole, without flicker.
        BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, width, height, dc.Get(), 0, 0, SRCCOPY);
    }
}

// The early return limits leave tracking to one request per hover and keeps a disabled button from
// lighting up. TME_LEAVE delivers WM_MOUSELEAVE, which Handle turns into EndMouseOver.
void CSkinButton::BeginMouseOver() {
    if (mouseOver_ || !IsWindowEnabled(window_))
        return;
    mouseOver_ = true;
    Repaint();
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = window_;
    TrackMouseEvent(&track);
}

void CSkinButton::EndMouseOver() {
    if (!mouseOver_)
        return;
    mouseOver_ = false;
    Repaint();
}

// WM_NCDESTROY is the window's last message. The subclass is removed and window_ cleared there, so
// the destructor does not touch a destroyed window.
LRESULT CALLBACK CSkinButton::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR self) {
    auto* button = reinterpret_cast<CSkinButton*>(self);
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, &CSkinButton::SubclassProc, kSubclassId);
        button->window_ = nullptr;
        return DefSubclassProc(window, message, wParam, lParam);
    }
    return button->Handle(message, wParam, lParam);
}

LRESULT CSkinButton::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEMOVE:
            // A drag that started elsewhere does not light the button up.
            if (!(wParam & MK_LBUTTON))
                BeginMouseOver();
            break;
        case WM_MOUSELEAVE:
        // Losing focus also ends the hover state, in case no WM_MOUSELEAVE arrives.
        case WM_KILLFOCUS:
            EndMouseOver();
            break;
        case WM_ENABLE:
            // Disabling ends the hover state, and BeginMouseOver will not start it again while the
            // button is disabled.
            if (!wParam)
                EndMouseOver();
            break;
        case WM_LBUTTONDBLCLK:
            // The second press of a quick double click is a click of its own.
            return DefSubclassProc(window_, WM_LBUTTONDOWN, wParam, lParam);
        case WM_ERASEBKGND:
            return 1;  // Draw covers every pixel
        default:
            break;
    }
    return DefSubclassProc(window_, message, wParam, lParam);
}

}  // namespace launcher
