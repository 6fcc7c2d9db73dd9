/*
 * Checks through GetCursor that a WaitCursor shows the wait cursor while it lives and then
 * restores the one before.
 */
#include "dialog/win/wait_cursor.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// System cursors are shared, so repeated loads give equal handles to compare.
HCURSOR Arrow() { return ::LoadCursorA(nullptr, IDC_ARROW); }
HCURSOR Wait() { return ::LoadCursorA(nullptr, IDC_WAIT); }

TEST(WaitCursor, ShownForTheScopeThenTheOneBefore) {
    ::SetCursor(Arrow());
    {
        const WaitCursor outer;
        EXPECT_EQ(::GetCursor(), Wait());
        {
            const WaitCursor inner;
            EXPECT_EQ(::GetCursor(), Wait());
        }
        EXPECT_EQ(::GetCursor(), Wait()) << "the outer scope still waits";
    }
    EXPECT_EQ(::GetCursor(), Arrow());
}

TEST(WaitCursor, PutBackWhenTheWorkThrows) {
    ::SetCursor(Arrow());
    try {
        // Unwinding destroys `wait` before the handler runs, so the handler already sees the
        // arrow.
        const WaitCursor wait;
        throw std::runtime_error("a conversion failed");
    } catch (const std::runtime_error&) {
        EXPECT_EQ(::GetCursor(), Arrow());
    }
}

}  // namespace
