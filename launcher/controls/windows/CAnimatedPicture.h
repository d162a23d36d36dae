#pragma once

// A picture control that plays a GIF. The frames are decoded once on the
// user-interface thread; a thread of the control's own then steps through
// them, each frame staying for its delay x 10 ms (100 ms for a delay of 4 or
// less, which many files use to mean "as fast as possible"), and asks for a
// repaint. After the last frame the picture is cleared with the button-face
// colour for one step and the sequence starts again.

#include "launcher/controls/windows/Win32.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "launcher/controls/windows/CGdiBitmap.h"

namespace launcher {

class CAnimatedPicture {
  public:
    CAnimatedPicture() = default;
    ~CAnimatedPicture();
    CAnimatedPicture(const CAnimatedPicture&) = delete;
    CAnimatedPicture& operator=(const CAnimatedPicture&) = delete;

    // Makes the control, or takes over a child of our class made from a
    // dialog template.
    [[nodiscard]] bool Create(HWND parent, int id, RECT place);
    [[nodiscard]] bool Attach(HWND control);
    // The class name a dialog template uses for this control.
    static const wchar_t* ClassName();
    [[nodiscard]] static bool RegisterWindowClass();
    HWND Handle() const { return window_; }

    // A GIF from its bytes; anything else loads nothing and gives false.
    bool Load(const void* bytes, size_t size);
    // Shows the first frame (taking the picture's size) and, with more than
    // one frame, starts the animation thread. False when nothing is loaded.
    bool Draw();
    // Ends the animation thread; the current frame stays.
    void Stop();
    // Stops and releases the frames; the control then shows nothing.
    void UnLoad();

    [[nodiscard]] int FrameCount() const { return static_cast<int>(frames_.size()); }
    [[nodiscard]] int CurrentFrame() const;
    [[nodiscard]] bool IsAnimating() const { return thread_.joinable(); }
    [[nodiscard]] static int FrameWaitMs(int delayCs) { return delayCs <= 4 ? 100 : delayCs * 10; }

  private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();
    void Animate();

    HWND window_ = nullptr;
    std::vector<GifFrame> frames_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool exit_ = false;
    int current_ = -1;
};

}  // namespace launcher
