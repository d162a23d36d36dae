#pragma once

// The question asked when the library finds a partly downloaded file:
// continue it ("예") or start it again ("아니오"). The answers are read after
// the dialog has ended; Enter and Escape end it with both left at 1.

#include "launcher/controls/windows/Win32.h"

#include <cstdint>
#include <string>

namespace launcher {

class CResumeDlg {
  public:
    // The first line names the game by its title (UTF-8).
    explicit CResumeDlg(const std::string& gameTitle);

    // Runs the dialog modally over owner until it ends.
    void Run(HWND owner);

    // 1 = continue the partial file, 0 = download it again.
    [[nodiscard]] uint8_t Resume() const { return resume_; }
    // 1 = the answer holds for every file of the job.
    [[nodiscard]] uint8_t ApplyToAll() const { return applyToAll_; }
    [[nodiscard]] const std::wstring& FirstLine() const { return firstLine_; }
    [[nodiscard]] const std::wstring& SecondLine() const { return secondLine_; }

  private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(HWND dialog, UINT message, WPARAM wParam);

    std::wstring firstLine_;
    std::wstring secondLine_;
    uint8_t resume_ = 1;
    uint8_t applyToAll_ = 1;
};

}  // namespace launcher
