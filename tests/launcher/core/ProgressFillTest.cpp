// The progress fill arithmetic both window views draw by, at the ends of
// the int range where a careless conversion overflows.
#include <gtest/gtest.h>

#include <climits>

#include "launcher/core/ProgressFill.h"

using launcher::ProgressFillWidth;
using launcher::ProgressPercent;

// Per these cases, the percent is the position's distance from the lower end over the span, with
// ends given in either order. It is truncated, so 2 of 3 gives 66, clamped to 0..100, and 0 for an
// empty span. The INT_MIN..INT_MAX span at 0 still gives 50 without overflow.
TEST(ProgressFillTest, PercentStaysWithinZeroToHundred) {
    const struct {
        int low, high, position, percent;
    } cases[] = {
        {0, 100, 50, 50},
        {100, 0, 25, 25},
        {0, 3, 2, 66},
        {7, 7, 7, 0},
        {0, 1, INT_MAX, 100},
        {0, 1, INT_MIN, 0},
        {INT_MIN, INT_MAX, 0, 50},
        {-50, 50, 0, 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressPercent(c.low, c.high, c.position), c.percent)
            << c.low << ".." << c.high << " at " << c.position;
}

// The fill stops one column short of the inner width at 100 percent or more, so 280 gives 279 and
// INT_MAX gives INT_MAX - 1. A negative percent or width gives 0.
TEST(ProgressFillTest, FillLeavesTheLastColumnAndNeverGoesNegative) {
    const struct {
        int inner, percent, width;
    } cases[] = {{280, 100, 279}, {280, 150, 279}, {280, -5, 0}, {INT_MAX, 100, INT_MAX - 1},
                 {-3, 50, 0},     {2, 100, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ProgressFillWidth(c.inner, c.percent), c.width) << c.inner << " at " << c.percent;
}
