#pragma once

// A push button drawn entirely by us from up to four pictures (normal, mouse
// over, pressed, disabled). Pixels of a picture's transparent colour show the
// button's background: a fill, or once transparent drawing is on, the
// parent's own surface under the button, copied once at the next paint.
// The parent forwards WM_DRAWITEM to Draw and a click (BN_CLICKED) to
// Clicked before its own command handling.

#include "launcher/controls/windows/Win32.h"

#include <array>
#include <string>

#include "launcher/controls/windows/CGdiBitmap.h"

namespace launcher {

enum class SkinButtonResult : int { Ok = 0, InvalidPicture = 1, FailedMask = 2 };

class CSkinButton {
  public:
    enum class Slot : int { Normal = 0, Over = 1, Pressed = 2, Disabled = 3 };
    static constexpr COLORREF kMagenta = RGB(255, 0, 255);

    CSkinButton() = default;
    ~CSkinButton();
    CSkinButton(const CSkinButton&) = delete;
    CSkinButton& operator=(const CSkinButton&) = delete;

    // Makes the owner-drawn child window with this command id and caption.
    [[nodiscard]] bool Create(HWND parent, int id, const std::wstring& caption, RECT place,
                              bool visible = true);
    HWND Handle() const { return window_; }

    // The four pictures, taken over; an empty one leaves its slot empty and
    // draws nothing. Repaints.
    SkinButtonResult SetBitmaps(CGdiBitmap normal, COLORREF normalKey, CGdiBitmap over,
                                COLORREF overKey, CGdiBitmap pressed, COLORREF pressedKey,
                                CGdiBitmap disabled, COLORREF disabledKey);
    [[nodiscard]] bool HasBitmap(Slot slot) const;
    void DrawTransparent(bool repaint = true);
    // Takes the size of the normal picture without moving.
    void SizeToContent();
    void SetCaption(const std::wstring& caption);

    // Check-box mode: a click toggles the check state before the parent's
    // command handler runs.
    void SetCheckBox(bool on) { checkBox_ = on; }
    [[nodiscard]] bool IsCheckBox() const { return checkBox_; }
    [[nodiscard]] int GetCheck() const { return checkBox_ && checked_ ? 1 : 0; }
    void SetCheck(int check, bool repaint = true);
    void SetFont(HFONT font) { font_ = font; }

    // WM_DRAWITEM of this button.
    void Draw(const DRAWITEMSTRUCT& item);
    // BN_CLICKED of this button, before the parent's command.
    void Clicked();
    [[nodiscard]] bool IsMouseOver() const { return mouseOver_; }

  private:
    struct Picture {
        CGdiBitmap bitmap;
        COLORREF key = kMagenta;
    };
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void BeginMouseOver();
    void EndMouseOver();
    void SaveParentBackground(HDC reference, int width, int height);
    const Picture& PictureToDraw(bool pressed, bool disabled) const;
    void Repaint() const;

    HWND window_ = nullptr;
    std::array<Picture, 4> pictures_;
    HFONT font_ = nullptr;
    bool mouseOver_ = false;
    bool checkBox_ = false;
    bool checked_ = false;
    bool drawBorder_ = true;
    bool transparent_ = false;
    CGdiBitmap parentBackground_;
    POINT imageOrigin_{3, 3};
    POINT pressedOffset_{1, 1};
    COLORREF normalBack_ = RGB(255, 255, 255);
    COLORREF normalText_ = RGB(0x66, 0x66, 0x66);
    COLORREF overBack_ = RGB(255, 255, 255);
    COLORREF overText_ = RGB(0x66, 0x66, 0x66);
};

}  // namespace launcher
