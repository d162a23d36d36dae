#pragma once

// The wait shown while the downloaded installer is checked and started: an
// animation over one line of text, on white, without caption or buttons. It
// ends when it is closed or when the quit request arrives (PostQuit, from
// any thread).

#include "launcher/controls/windows/Win32.h"

#include <atomic>
#include <cstddef>
#include <span>
#include <string>

#include "launcher/controls/windows/CAnimatedPicture.h"

namespace launcher {

class CNowLoading {
  public:
    // gif: the animation's bytes; by default the built-in one.
    CNowLoading();
    explicit CNowLoading(std::span<const std::byte> gif);
    ~CNowLoading();
    CNowLoading(const CNowLoading&) = delete;
    CNowLoading& operator=(const CNowLoading&) = delete;

    // Runs modally over owner until the quit request or a close.
    void Run(HWND owner);
    // Ends the dialog from any thread; before Run, Run returns at once.
    void PostQuit();

    [[nodiscard]] std::wstring Text() const;
    CAnimatedPicture& Picture() { return picture_; }
    HWND Handle() const { return dialog_.load(); }

  private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void Finish(HWND dialog);

    std::span<const std::byte> gif_;
    CAnimatedPicture picture_;
    HBRUSH white_ = nullptr;
    std::atomic<HWND> dialog_{nullptr};
    std::atomic<bool> quit_{false};
};

}  // namespace launcher
