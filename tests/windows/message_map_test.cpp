/*
 * Looks up handlers with FindHandler in a map whose class has a parent map, and runs the thunks
 * found. Handlers append to calls, so one string shows which class answered and in what order.
 */
#include "dialog/win/message_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Base : public CCmdTarget {
public:
    std::string calls;
    void OnPaint() { calls += "base paint;"; }
    void OnDestroy() { calls += "base destroy;"; }
    void OnOne() { calls += "base one;"; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Base, CCmdTarget)
    ON_WM_PAINT()
    ON_WM_DESTROY()
    ON_COMMAND(1, &Base::OnOne)
END_MESSAGE_MAP()

class Derived : public Base {
public:
    // Not virtual: it only hides Base::OnPaint, so WM_PAINT arrives here through Derived's own map
    // entry.
    void OnPaint() { calls += "derived paint;"; }
    void OnTwo() { calls += "derived two;"; }
    void OnDropFiles(HDROP drop) { calls += "drop " + std::to_string(reinterpret_cast<UINT_PTR>(drop)) + ";"; }
    // 77 is a marker, not a real cursor; it has to come back unchanged as the LRESULT.
    HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(77); }
    void OnSysCommand(UINT id, LPARAM) { calls += "syscommand " + std::to_string(id) + ";"; }
    DECLARE_MESSAGE_MAP()
};

// Naming Base as the parent lets messages with no entry here, such as WM_DESTROY, reach Base's
// map.
BEGIN_MESSAGE_MAP(Derived, Base)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_DROPFILES()
    ON_COMMAND(2, &Derived::OnTwo)
END_MESSAGE_MAP()

LRESULT Send(CCmdTarget& target, UINT message, UINT id, WPARAM wParam = 0, LPARAM lParam = 0) {
    // The id serves only the lookup; the handler sees just wParam and lParam. A missing entry
    // fails the test and yields 0 instead of calling through null.
    const MessageMapEntry* entry = target.FindHandler(message, id);
    EXPECT_NE(entry, nullptr) << "message " << message << " id " << id;
    return entry ? entry->thunk(target, wParam, lParam) : 0;
}

TEST(MessageMap, NearestClassHandlesFirstAndTheBaseTakesTheRest) {
    Derived target;
    Send(target, WM_PAINT, 0);
    Send(target, WM_DESTROY, 0);
    Send(target, WM_COMMAND, 1);
    Send(target, WM_COMMAND, 2);
    // The command travels in wParam, and 0x0013 prints as 19.
    Send(target, WM_SYSCOMMAND, 0, 0x0013);
    Send(target, WM_DROPFILES, 0, 1234);
    EXPECT_EQ(Send(target, WM_QUERYDRAGICON, 0), 77);
    EXPECT_EQ(target.calls, "derived paint;base destroy;base one;derived two;syscommand 19;drop 1234;");
}

TEST(MessageMap, UnlistedMessagesAndCommandsHaveNoHandler) {
    Derived derived;
    Base base;
    EXPECT_EQ(derived.FindHandler(WM_COMMAND, 3), nullptr);
    EXPECT_EQ(derived.FindHandler(WM_SIZE, 0), nullptr);
    EXPECT_EQ(base.FindHandler(WM_COMMAND, 2), nullptr);  // a derived class's entries stay its own
    EXPECT_EQ(base.FindHandler(WM_DROPFILES, 0), nullptr);
}

}  // namespace
