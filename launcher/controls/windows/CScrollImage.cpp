/*
 * Shows a picture larger than the control from a chosen row, drawn with white pixels left out so
 * the parent's surface stays visible under them. Create registers the window class once, then
 * binds this object to the new window, so that the static Proc can find the object and hand
 * WM_PAINT to Paint. SetBitmap and SetVerticalOffset only store state and invalidate the window,
 * and Paint does all the drawing. Hit tests and background erasing are answered without drawing,
 * so mouse input and the parent's pixels both pass through the control.
 */
#include "launcher/controls/windows/CScrollImage.h"

#include <algorithm>

#include "launcher/controls/windows/ControlWindow.h"

namespace launcher {
namespace {

constexpr wchar_t kClassName[] = L"TvxScrollImage";

}  // namespace

bool CScrollImage::Create(HWND parent, int id, RECT place, bool visible) {
    // No background brush: what is not drawn is the parent's.
    if (!RegisterControlClass(kClassName, &CScrollImage::Proc, nullptr))
        return false;
    window_ = CreateWindowExW(WS_EX_TRANSPARENT, kClassName, L"",
                              WS_CHILD | (visible ? WS_VISIBLE : 0), place.left, place.top,
                              place.right - place.left, place.bottom - place.top, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              ProgramInstance(), nullptr);
    // Proc calls Paint only when it finds an object for the window, so binding is what makes the
    // control draw at all.
    if (window_)
        BindObject(window_, this);
    return window_ != nullptr;
}

// The control is enabled even when the picture is empty; the return value only reports whether
// there is anything to show.
bool CScrollImage::SetBitmap(CGdiBitmap picture) {
    picture_ = std::move(picture);
    if (window_) {
        EnableWindow(window_, TRUE);
        InvalidateRect(window_, nullptr, TRUE);
    }
    return !picture_.Empty();
}

// The offset is not clamped here. An offset at or past the picture's height makes Paint compute a
// height of zero or less, and then it draws nothing.
void CScrollImage::SetVerticalOffset(int offset) {
    offset_ = offset;
    if (window_) {
        InvalidateRect(window_, nullptr, TRUE);
        // UpdateWindow paints at once instead of waiting for the message queue, so scrolling
        // follows the offset without lag.
        UpdateWindow(window_);
    }
}

void CScrollImage::Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    if (!picture_.Empty()) {
        RECT client{};
        GetClientRect(window_, &client);
        const int width = std::min<int>(client.right, picture_.Width());
        // Client 200x150 with a picture of 180x400 at offset 300 gives width 180 and height
        // min(150, 100) = 100, so rows 300 to 399 fill the top 100 rows.
        const int height = std::min<int>(client.bottom, picture_.Height() - offset_);
        if (width > 0 && height > 0) {
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, picture_.Handle());
            // Source and destination sizes are equal, so nothing is stretched. White is the colour
            // skipped.
            TransparentBlt(dc, 0, 0, width, height, source, 0, offset_, width, height,
                           RGB(255, 255, 255));
            SelectObject(source, old);
            DeleteDC(source);
        }
    }
    EndPaint(window_, &paint);
}

LRESULT CALLBACK CScrollImage::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = BoundObject<CScrollImage>(window);
    if (self && message == WM_PAINT) {
        self->Paint();
        return 0;
    }
    // HTTRANSPARENT passes mouse input to the window underneath.
    if (message == WM_NCHITTEST)
        return HTTRANSPARENT;  // the wheel and drags belong to the window
    // Reporting the background as erased keeps the system from clearing it, so the parent's pixels
    // remain where the picture leaves gaps.
    if (message == WM_ERASEBKGND)
        return 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace launcher
