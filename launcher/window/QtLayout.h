#pragma once

// The shared window layout in Qt's own types.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>

#include "launcher/core/SkinLayout.h"

namespace launcher::layout {

[[nodiscard]] constexpr QRect ToQRect(Rect r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}
[[nodiscard]] constexpr QPoint ToQPoint(Point p) {
    return QPoint(p.x, p.y);
}
[[nodiscard]] constexpr QRgb ToQRgb(Rgb c) {
    return qRgb(c.red, c.green, c.blue);
}
inline constexpr QSize kWindowSize{kWindowWidth, kWindowHeight};

// Asked for by name; where the face is not installed, NanumGothic carries
// the Korean text rather than whatever the system picks first.
[[nodiscard]] QFont ToQFont(const FontSpec& spec);

}  // namespace launcher::layout
