#pragma once

// A picture taller than its control, shown from a vertical offset; white
// pixels of the picture let the parent's surface show through.

#include "launcher/controls/windows/Win32.h"

#include "launcher/controls/windows/CGdiBitmap.h"

namespace launcher {

class CScrollImage {
  public:
    CScrollImage() = default;
    CScrollImage(const CScrollImage&) = delete;
    CScrollImage& operator=(const CScrollImage&) = delete;

    [[nodiscard]] bool Create(HWND parent, int id, RECT place, bool visible = true);
    HWND Handle() const { return window_; }

    // Takes the picture over; false when it is empty (the control then
    // shows nothing). Enables the control.
    bool SetBitmap(CGdiBitmap picture);
    [[nodiscard]] SIZE PictureSize() const { return {picture_.Width(), picture_.Height()}; }
    // Rows of the picture above the control's top edge; repaints.
    void SetVerticalOffset(int offset);
    [[nodiscard]] int VerticalOffset() const { return offset_; }

  private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();

    HWND window_ = nullptr;
    CGdiBitmap picture_;
    int offset_ = 0;
};

}  // namespace launcher
