/*
 * Wraps a standard progress bar that is subclassed with this object as reference data. Range and
 * position are kept here and mirrored into the control with PBM_SETRANGE32 and PBM_SETPOS. While a
 * bar picture is set, SubclassProc takes over painting and erasing, and Paint tiles the picture
 * across the filled width inside a one-pixel inset; without a picture the control paints itself.
 * The subclass ends at WM_NCDESTROY or in the destructor.
 */
#include "launcher/controls/windows/CSkinProgress.h"

#include <commctrl.h>

#include <algorithm>

#include "launcher/controls/windows/ControlWindow.h"

namespace launcher {
namespace {

constexpr UINT_PTR kSubclassId = 0x5350;  // 'SP'

}  // namespace

CSkinProgress::~CSkinProgress() {
    if (window_)
        RemoveWindowSubclass(window_, &CSkinProgress::SubclassProc, kSubclassId);
}

bool CSkinProgress::Create(HWND parent, int id, RECT place) {
    window_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, place.left, place.top,
                              place.right - place.left, place.bottom - place.top, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ProgramInstance(),
                              nullptr);
    if (!window_)
        return false;
    SetWindowSubclass(window_, &CSkinProgress::SubclassProc, kSubclassId,
                      reinterpret_cast<DWORD_PTR>(this));
    // The control starts with the stored range, so the values held here and in the control agree
    // from the beginning.
    SendMessageW(window_, PBM_SETRANGE32, static_cast<WPARAM>(low_), static_cast<LPARAM>(high_));
    return true;
}

// Whether a picture is set is checked on every WM_PAINT, so an empty picture returns painting to
// the control itself.
void CSkinProgress::SetBitmap(CGdiBitmap bar, bool repaint) {
    bar_ = std::move(bar);
    if (window_ && repaint)
        InvalidateRect(window_, nullptr, FALSE);
}

void CSkinProgress::SetRange(int low, int high) {
    low_ = low;
    high_ = high;
    // The bounds are ordered with min and max, as std::clamp needs, so a reversed range also
    // works: with (100, 0), position 150 becomes 100.
    position_ = std::clamp(position_, std::min(low_, high_), std::max(low_, high_));
    if (window_) {
        SendMessageW(window_, PBM_SETRANGE32, static_cast<WPARAM>(std::min(low_, high_)),
                     static_cast<LPARAM>(std::max(low_, high_)));
        // The clamped position is sent again, because changing the range may have moved it.
        SendMessageW(window_, PBM_SETPOS, static_cast<WPARAM>(position_), 0);
        InvalidateRect(window_, nullptr, FALSE);
    }
}

void CSkinProgress::SetPos(int position) {
    position_ = std::clamp(position, std::min(low_, high_), std::max(low_, high_));
    if (window_) {
        // The standard bar repaints on its own; the picture bar asks for it.
        SendMessageW(window_, PBM_SETPOS, static_cast<WPARAM>(position_), 0);
        InvalidateRect(window_, nullptr, FALSE);
    }
}

void CSkinProgress::Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    RECT client{};
    GetClientRect(window_, &client);
    // A one-pixel inset on every side: a 202x14 client gives a 200x12 inner area.
    const RECT inner{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
    const int width = FillWidth(inner.right - inner.left, Percent(low_, high_, position_));
    const int height = inner.bottom - inner.top;
    if (width > 0 && height > 0) {
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, bar_.Handle());
        // Whole tiles from the fill's corner; the last ones cut in both
        // directions.
        for (int y = 0; y < height; y += bar_.Height()) {
            for (int x = 0; x < width; x += bar_.Width()) {
                BitBlt(dc, inner.left + x, inner.top + y, std::min(bar_.Width(), width - x),
                       std::min(bar_.Height(), height - y), source, 0, 0, SRCCOPY);
            }
        }
        // The old object is selected back before DeleteDC, so the bar's bitmap is not left in a
        // deleted DC.
        SelectObject(source, old);
        DeleteDC(source);
    }
    EndPaint(window_, &paint);
}

LRESULT CALLBACK CSkinProgress::SubclassProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam, UINT_PTR, DWORD_PTR self) {
    auto* bar = reinterpret_cast<CSkinProgress*>(self);
    switch (message) {
        case WM_NCDESTROY:
            RemoveWindowSubclass(window, &CSkinProgress::SubclassProc, kSubclassId);
            bar->window_ = nullptr;
            break;
        case WM_ERASEBKGND:
            // Skipping the erase keeps the parent-painted track visible next to the fill.
            if (bar->HasBitmap())
                return 1;  // never erased: the track beneath stays
            break;
        case WM_PAINT:
            // Without a picture the message falls through to the standard bar's own painting.
            if (bar->HasBitmap()) {
                bar->Paint();
                return 0;
            }
            break;
        default:
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace launcher
