#pragma once

// A text label without a background of its own: the parent's surface shows
// around the letters. The parent answers WM_CTLCOLORSTATIC for it through
// Colorize. Changing the text repaints the parent under the label at once,
// so no trace of the old text stays behind.

#include "launcher/controls/windows/Win32.h"

#include <optional>
#include <string>

namespace launcher {

class CTransparentStatic {
  public:
    static constexpr COLORREF kTextColor = RGB(0xEF, 0xEF, 0xEF);

    CTransparentStatic() = default;
    ~CTransparentStatic();
    CTransparentStatic(const CTransparentStatic&) = delete;
    CTransparentStatic& operator=(const CTransparentStatic&) = delete;

    [[nodiscard]] bool Create(HWND parent, int id, RECT place, const std::wstring& text = {},
                              bool visible = true);
    HWND Handle() const { return window_; }

    void SetText(const std::wstring& text);
    [[nodiscard]] std::wstring Text() const;
    // A text colour, and an opaque background when one is given.
    void SetColors(COLORREF text, std::optional<COLORREF> background = std::nullopt);
    void SetFont(HFONT font);
    // Moves and sizes it in the parent's coordinates.
    void Place(RECT place);

    // WM_CTLCOLORSTATIC: sets the colours on dc and gives the brush.
    HBRUSH Colorize(HDC dc) const;

  private:
    void RepaintUnder() const;

    HWND window_ = nullptr;
    COLORREF text_ = kTextColor;
    std::optional<COLORREF> background_;
    HBRUSH backgroundBrush_ = nullptr;
};

}  // namespace launcher
