#pragma once

// The tooltip of one tool (a child control and its tip text), on the common
// controls' tooltip window: a topmost pop-up with the arrow cursor that
// watches the tool's mouse messages itself.

#include "launcher/controls/windows/Win32.h"

#include <string>

namespace launcher {

class CSkinToolTip {
  public:
    CSkinToolTip() = default;
    ~CSkinToolTip();
    CSkinToolTip(const CSkinToolTip&) = delete;
    CSkinToolTip& operator=(const CSkinToolTip&) = delete;

    [[nodiscard]] bool Create(HWND parent);
    HWND Handle() const { return window_; }
    // Longest line in pixels; longer texts wrap.
    void SetMaxTipWidth(int width);
    // The one tool: a later call replaces it.
    void AddTool(HWND tool, const std::wstring& text);
    [[nodiscard]] const std::wstring& TipText() const { return text_; }

  private:
    HWND window_ = nullptr;
    HWND parent_ = nullptr;
    HWND tool_ = nullptr;
    std::wstring text_;
};

}  // namespace launcher
