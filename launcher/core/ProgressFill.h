#pragma once

// The progress bar's fill arithmetic, shared by both window views: how much
// of the range the position covers and how wide the tiled fill is drawn.

#include <algorithm>

namespace launcher {

// Whole percent of the range covered by position: (100 / span) x
// (position - low end), truncated, 0 to 100; a span of 0 counts as 1 (so an
// empty range never divides by zero). The ends may come in either order.
[[nodiscard]] constexpr int ProgressPercent(int low, int high, int position) {
    // In double: the span of a range across the whole int range overflows int.
    const double difference =
        high > low ? static_cast<double>(high) - low : static_cast<double>(low) - high;
    const double span = difference == 0 ? 1.0 : difference;
    const double percent = 100.0 / span * (static_cast<double>(position) - std::min(low, high));
    // Clamped before the conversion: a position far outside the range must
    // not overflow int.
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

// Width of the fill inside the bar's one-pixel edge: never the whole inner
// width, so the last inner column stays unpainted even at 100 percent.
[[nodiscard]] constexpr int ProgressFillWidth(int innerWidth, int percent) {
    if (innerWidth <= 0)
        return 0;
    const double width = innerWidth / 100.0 * percent;
    return static_cast<int>(std::clamp(width, 0.0, static_cast<double>(innerWidth - 1)));
}

}  // namespace launcher
