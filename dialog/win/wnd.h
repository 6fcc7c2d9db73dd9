#pragma once
// Windows as objects: a CWnd wraps an HWND; a window that the framework
// subclasses sends its messages through its message map, and what no map
// handles goes to the window's original procedure.
//
// Every message reaches the handlers through one guarded dispatch: a file or
// memory exception that leaves a handler is caught there and shown in the
// standard box, and the window carries on. No C++ exception crosses back
// into Windows.

#include <windows.h>

#include "dialog/win/error_box.h"
#include "dialog/win/message_map.h"

class CWnd : public CCmdTarget {
public:
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }
    HMENU GetSystemMenu(BOOL revert) const { return ::GetSystemMenu(m_hWnd, revert); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }

    HWND m_hWnd = nullptr;

protected:
    // The original procedure's handling of the message being dispatched.
    LRESULT Default();
    void OnDestroy() { Default(); }

    // Sends this window's messages through the message map from now on.
    void SubclassWindow(HWND hwnd);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam);

    WNDPROC m_pfnSuper = nullptr;
};

// Runs `call` as a message handler: the exceptions the framework reports
// become their standard box over `owner`. False when one was caught.
template <typename Call>
bool GuardedCall(HWND owner, Call&& call) noexcept {
    try {
        call();
        return true;
    } catch (...) {
        ReportCurrentException(owner);
        return false;
    }
}

// A check box of a dialog.
class CButton : public CWnd {
public:
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    bool IsChecked() const { return GetCheck() != 0; }  // checked or indeterminate
    void SetCheck(int state) const { SendMessage(BM_SETCHECK, static_cast<WPARAM>(state)); }
};

// BeginPaint for the object's lifetime.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd), m_hDC(::BeginPaint(m_hWnd, &m_ps)) {}
    ~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON icon) const { return ::DrawIcon(m_hDC, x, y, icon); }

private:
    HWND m_hWnd;
    PAINTSTRUCT m_ps{};
    HDC m_hDC;
};

// What a dialog's DoDataExchange works on.
struct CDataExchange {
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Binds `control` to the dialog's control `id`, once.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
