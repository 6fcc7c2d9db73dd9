#pragma once
// The wait cursor for as long as a scope runs: shown when this object is
// made, and the cursor from before it put back when the scope is left, by an
// exception as well. For work that keeps messages from being handled, during
// which nothing else sets the cursor.

#include <windows.h>

class WaitCursor {
public:
    WaitCursor() : m_previous(::SetCursor(::LoadCursorA(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { ::SetCursor(m_previous); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR m_previous;
};
