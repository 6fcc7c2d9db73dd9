#include "dialog/win/wnd.h"

#include "dialog/win/win_app.h"

namespace {

// The message being dispatched, for Default; messages nest, so each
// dispatch keeps the one it interrupted.
struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
const CurrentMessage* g_pCurrent = nullptr;

}  // namespace

void CWnd::SubclassWindow(HWND hwnd) {
    m_hWnd = hwnd;
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_pfnSuper = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::WindowProc)));
}

LRESULT CWnd::Default() {
    if (!g_pCurrent) return 0;
    return ::CallWindowProcA(m_pfnSuper, m_hWnd, g_pCurrent->message, g_pCurrent->wParam,
                             g_pCurrent->lParam);
}

// Commands that the window's maps leave go to the application's map.
LRESULT CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam) {
    // A WM_COMMAND is a command only from a menu (notification 0) or an
    // accelerator (1); a control's notification (BN_CLICKED of a check box,
    // say) is left to the default handling, as the maps bind no id to it.
    const UINT commandId = message == WM_COMMAND && HIWORD(wParam) <= 1 ? LOWORD(wParam) : 0;
    if (message != WM_COMMAND || commandId != 0) {
        if (const MessageMapEntry* entry = FindHandler(message, commandId))
            return entry->thunk(*this, wParam, lParam);
        if (CWinApp* app = AfxGetApp(); app && message == WM_COMMAND) {
            if (const MessageMapEntry* entry = app->FindHandler(message, commandId))
                return entry->thunk(*app, wParam, lParam);
        }
    }
    return Default();
}

LRESULT CALLBACK CWnd::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = reinterpret_cast<CWnd*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    const CurrentMessage current{message, wParam, lParam};
    const CurrentMessage* interrupted = g_pCurrent;
    g_pCurrent = &current;
    LRESULT result = 0;
    GuardedCall(hwnd, [&] { result = wnd->OnWndMsg(message, wParam, lParam); });
    g_pCurrent = interrupted;
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(wnd->m_pfnSuper));
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        wnd->m_hWnd = nullptr;
    }
    return result;
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (!control.m_hWnd) control.m_hWnd = ::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, id);
}
