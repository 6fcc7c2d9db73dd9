/*
 * Checks that MinimizedIconOrigin gives (client - icon + 1) / 2 on each axis, in integer division.
 * One test varies a single axis at a time, the other moves the rectangle away from 0,0.
 */
#include "dialog/icon_origin.h"

#include <gtest/gtest.h>

namespace {

TEST(MinimizedIconOrigin, CentresWithTruncationTowardZero) {
    const struct {
        int clientSize;
        int expected;
    } cases[] = {
        {32, 0},   // as wide as the icon
        {33, 1},   // one pixel wider
        {30, 0},   // two narrower: (-2 + 1) / 2 truncates to 0, not -1
        {29, -1},  // three narrower
        {100, 34},
        {0, -15},
    };
    // For 100 this is 69 / 2 = 34, and for 0 it is -31 / 2 = -15. The axis held at 32 gives 1 / 2
    // = 0.
    for (const auto& c : cases) {
        const POINT across = MinimizedIconOrigin(RECT{0, 0, c.clientSize, 32}, 32, 32);
        EXPECT_EQ(across.x, c.expected) << "width " << c.clientSize;
        EXPECT_EQ(across.y, 0);
        const POINT down = MinimizedIconOrigin(RECT{0, 0, 32, c.clientSize}, 32, 32);
        EXPECT_EQ(down.y, c.expected) << "height " << c.clientSize;
        EXPECT_EQ(down.x, 0);
    }
}

TEST(MinimizedIconOrigin, UsesTheClientSizeNotItsCorner) {
    const POINT origin = MinimizedIconOrigin(RECT{10, 20, 50, 60}, 16, 24);
    EXPECT_EQ(origin.x, 12);  // (40 - 16 + 1) / 2
    EXPECT_EQ(origin.y, 8);   // (40 - 24 + 1) / 2
}

}  // namespace
