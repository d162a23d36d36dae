#pragma once

// The progress bar filled with a tiled picture. With a picture only the
// filled part is painted (the rest shows the skin's own track, which the
// parent paints) and nothing is ever erased; without one it is the standard
// progress bar of the common controls.

#include "launcher/controls/windows/Win32.h"

#include <string>

#include "launcher/controls/windows/CGdiBitmap.h"
#include "launcher/core/ProgressFill.h"

namespace launcher {

class CSkinProgress {
  public:
    CSkinProgress() = default;
    ~CSkinProgress();
    CSkinProgress(const CSkinProgress&) = delete;
    CSkinProgress& operator=(const CSkinProgress&) = delete;

    [[nodiscard]] bool Create(HWND parent, int id, RECT place);
    HWND Handle() const { return window_; }

    // An empty picture goes back to the standard bar.
    void SetBitmap(CGdiBitmap bar, bool repaint = true);
    [[nodiscard]] bool HasBitmap() const { return !bar_.Empty(); }
    void SetRange(int low, int high);
    // Clamped into the range.
    void SetPos(int position);
    [[nodiscard]] int GetPos() const { return position_; }
    // Kept for the owner; the bar itself draws no text.
    void SetTextFormat(std::wstring format) { textFormat_ = std::move(format); }
    void SetBarFont(HFONT font) { font_ = font; }

    // The shared fill arithmetic (launcher/core/ProgressFill.h).
    [[nodiscard]] static int Percent(int low, int high, int position) {
        return ProgressPercent(low, high, position);
    }
    [[nodiscard]] static int FillWidth(int innerWidth, int percent) {
        return ProgressFillWidth(innerWidth, percent);
    }

  private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);
    void Paint();

    HWND window_ = nullptr;
    CGdiBitmap bar_;
    int low_ = 0;
    int high_ = 100;
    int position_ = 0;
    std::wstring textFormat_;
    HFONT font_ = nullptr;
};

}  // namespace launcher
