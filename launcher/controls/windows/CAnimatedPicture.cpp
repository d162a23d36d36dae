/*
 * Hosts a GIF in a Win32 child window. Load decodes the frames, Draw sizes the window to the first
 * frame and starts Animate on a worker thread, and Proc routes WM_PAINT to Paint. The worker and
 * the window thread share current_ and exit_ under mutex_: the worker only advances the index and
 * invalidates, and Paint draws. Stop joins the worker before frames_ changes or the object goes
 * away.
 */
#include "launcher/controls/windows/CAnimatedPicture.h"

#include <chrono>

#include "launcher/controls/windows/ControlWindow.h"

namespace launcher {
namespace {

constexpr wchar_t kClassName[] = L"TvxAnimatedPicture";

// For example, a face of RGB(240, 240, 240) gives 0xFFF0F0F0.
uint32_t ButtonFace() {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // COLORREF is 0x00BBGGRR; our pixels are 0xAARRGGBB.
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(face)) << 16) |
           (static_cast<uint32_t>(GetGValue(face)) << 8) | GetBValue(face);
}

}  // namespace

CAnimatedPicture::~CAnimatedPicture() {
    // The thread asks this control for repaints: it ends first.
    Stop();
    // After unbinding, a message that reaches the window once this object is gone finds no object,
    // and Proc falls back to default handling.
    if (window_ && IsWindow(window_))
        BindObject(window_, nullptr);
}

const wchar_t* CAnimatedPicture::ClassName() {
    return kClassName;
}

bool CAnimatedPicture::RegisterWindowClass() {
    return RegisterControlClass(kClassName, &CAnimatedPicture::Proc, nullptr);
}

bool CAnimatedPicture::Create(HWND parent, int id, RECT place) {
    if (!RegisterWindowClass())
        return false;
    HWND control = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE, place.left,
                                   place.top, place.right - place.left, place.bottom - place.top,
                                   parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   ProgramInstance(), nullptr);
    return control && Attach(control);
}

bool CAnimatedPicture::Attach(HWND control) {
    if (!control)
        return false;
    window_ = control;
    BindObject(window_, this);
    return true;
}

bool CAnimatedPicture::Load(const void* bytes, size_t size) {
    UnLoad();
    frames_ = DecodeGifFrames(bytes, size, ButtonFace());
    return !frames_.empty();
}

int CAnimatedPicture::CurrentFrame() const {
    std::lock_guard lock(mutex_);
    return current_;
}

bool CAnimatedPicture::Draw() {
    if (frames_.empty())
        return false;
    // Any running animation ends before current_ is reset, so calling Draw again restarts from
    // frame zero.
    Stop();
    if (window_)
        SetWindowPos(window_, nullptr, 0, 0, frames_.front().picture.Width(),
                     frames_.front().picture.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    {
        std::lock_guard lock(mutex_);
        current_ = 0;
        exit_ = false;
    }
    if (window_)
        InvalidateRect(window_, nullptr, FALSE);
    // A single-frame picture starts no thread and stays as drawn.
    if (frames_.size() > 1)
        thread_ = std::thread(&CAnimatedPicture::Animate, this);
    return true;
}

void CAnimatedPicture::Animate() {
    std::unique_lock lock(mutex_);
    while (!exit_) {
        // A current_ of -1 is the cleared step after the last frame, and it lasts 100 ms, as
        // FrameWaitMs(0) gives. A frame stored with delay 7 waits 70 ms.
        const int shown = current_;
        const int waitMs =
            shown < 0 ? FrameWaitMs(0) : FrameWaitMs(frames_[static_cast<size_t>(shown)].delayCs);
        // Waits for the frame's time, or for Stop.
        if (wake_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return exit_; }))
            break;
        // With 3 frames the order is 0, 1, 2, -1, 0 and so on. The wait releases the mutex, so
        // Paint and Stop can take it meanwhile.
        current_ = shown + 1 < static_cast<int>(frames_.size()) ? shown + 1 : -1;
        // Any thread may ask for a repaint; the paint runs on the control's.
        InvalidateRect(window_, nullptr, FALSE);
    }
}

void CAnimatedPicture::Stop() {
    {
        std::lock_guard lock(mutex_);
        exit_ = true;
    }
    // Because the flag is already set under the lock, a waiting Animate wakes and sees exit_ at
    // once instead of at the end of its frame time.
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void CAnimatedPicture::UnLoad() {
    Stop();
    // frames_ is cleared only after the join, because the worker reads frame delays from it.
    frames_.clear();
    {
        std::lock_guard lock(mutex_);
        current_ = -1;
    }
    if (window_)
        InvalidateRect(window_, nullptr, TRUE);
}

void CAnimatedPicture::Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    // Without a picture the control stays empty and shows what lies beneath.
    if (!frames_.empty()) {
        RECT client{};
        GetClientRect(window_, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        const int index = CurrentFrame();
        // The range check skips the -1 step, which leaves only the button face filled above.
        if (index >= 0 && index < FrameCount()) {
            const CGdiBitmap& frame = frames_[static_cast<size_t>(index)].picture;
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, frame.Handle());
            BitBlt(dc, 0, 0, frame.Width(), frame.Height(), source, 0, 0, SRCCOPY);
            SelectObject(source, old);
            DeleteDC(source);
        }
    }
    EndPaint(window_, &paint);
}

LRESULT CALLBACK CAnimatedPicture::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = BoundObject<CAnimatedPicture>(window);
    if (self && message == WM_PAINT) {
        self->Paint();
        return 0;
    }
    // Background erasing is reported as done without drawing, so only Paint decides what appears.
    if (message == WM_ERASEBKGND)
        return 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace launcher
