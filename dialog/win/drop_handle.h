#pragma once
// The handle of one shell drop (WM_DROPFILES). The receiver owns it: this
// object releases it exactly once, at Release or, when a handler is left by
// an exception, at its end.

#include <windows.h>
#include <shellapi.h>

#include "dialog/win/byte_string.h"

class CDropHandle {
public:
    using Finish = void(WINAPI*)(HDROP);

    explicit CDropHandle(HDROP drop, Finish finish = &::DragFinish) : m_hDrop(drop), m_finish(finish) {}
    ~CDropHandle() { Release(); }
    CDropHandle(const CDropHandle&) = delete;
    CDropHandle& operator=(const CDropHandle&) = delete;

    // The number of dropped paths.
    UINT GetCount() const;

    // The path with `index` (0 up to the count less one, in the shell's
    // order), whole whatever its length, as ANSI bytes.
    CString GetPath(UINT index) const;

    void Release();

private:
    HDROP m_hDrop;
    Finish m_finish;
};
