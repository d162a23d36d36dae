#pragma once

// The shared window layout in the window system's own types.

#include "launcher/controls/windows/Win32.h"

#include "launcher/core/SkinLayout.h"

namespace launcher::layout {

[[nodiscard]] constexpr RECT ToRect(Rect r) {
    return {r.left, r.top, r.right, r.bottom};
}
[[nodiscard]] constexpr POINT ToPoint(Point p) {
    return {p.x, p.y};
}
[[nodiscard]] constexpr COLORREF ToColor(Rgb c) {
    return RGB(c.red, c.green, c.blue);
}

}  // namespace launcher::layout
