// Loaded by Wine into the dialog's process as a hook of its thread: reads what
// only that process can read (its menus, its icon handles) and counts drops.

#include <windows.h>

#include <cstdio>
#include <string>

#include "probe_shared.h"

namespace {

// RegisterWindowMessageW returns the same number to every process that registers the same string,
// so the hook recognises a query by comparing with this value.
UINT QueryMessage() {
    static const UINT message = RegisterWindowMessageW(kProbeQueryMessage);
    return message;
}

// Opens a block that must already exist. Null means there is nowhere to answer, and the hooks then
// just pass the message on. After success the caller unmaps the view and closes the mapping.
ProbeBlock* OpenBlock(HANDLE& mapping) {
    mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kProbeMappingName);
    if (!mapping) return nullptr;
    return static_cast<ProbeBlock*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ProbeBlock)));
}

// Escaping keeps each menu item on one reply line: a tab between label and shortcut comes out as a
// backslash and a t, so it can't pass for a field separator.
std::string Utf8(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) {
        // Tabs and line ends separate fields and items in the reply.
        if (*text == L'\t') { out += "\\t"; continue; }
        if (*text == L'\n') { out += "\\n"; continue; }
        if (*text == L'\r') { out += "\\r"; continue; }
        char bytes[8];
        const int n = WideCharToMultiByte(CP_UTF8, 0, text, 1, bytes, sizeof bytes, nullptr, nullptr);
        out.append(bytes, n > 0 ? n : 0);
    }
    return out;
}

// Gives id, kind and text per item, separated by tabs; the usual Close item has id 61536
// (SC_CLOSE).
std::string SystemMenu(HWND window) {
    // FALSE asks for the menu as it now stands; TRUE would reset it to the default and lose the
    // dialog's changes.
    HMENU menu = GetSystemMenu(window, FALSE);
    if (!menu) return "nomenu";
    std::string out;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[512] = L"";
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
        item.dwTypeData = text;
        // One less than the buffer, leaving room for the terminator. The call overwrites this
        // field, so the structure is set up afresh for each item.
        item.cch = 511;
        if (!GetMenuItemInfoW(menu, i, TRUE, &item)) continue;
        char head[64];
        std::snprintf(head, sizeof head, "%u\t%s\t", item.wID,
                      (item.fType & MFT_SEPARATOR) ? "separator" : "string");
        out += head + Utf8(text) + "\n";
    }
    return out;
}

// LoadIconW hands out shared icons, so loading the same resource again in this process gives an
// equal handle. An icon that matches none is told by its size.
std::string IconName(HICON icon) {
    if (!icon) return "none";
    const struct { LPCWSTR id; const char* name; } system[] = {
        {MAKEINTRESOURCEW(32513), "hand"}, {MAKEINTRESOURCEW(32515), "exclamation"},
        {MAKEINTRESOURCEW(32516), "asterisk"}, {MAKEINTRESOURCEW(32514), "question"},
    };
    for (const auto& s : system)
        if (icon == LoadIconW(nullptr, s.id)) return s.name;
    if (icon == LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128))) return "app";
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return "invalid";
    BITMAP mask{};
    GetObjectW(info.hbmMask, sizeof mask, &mask);
    // Without a color bitmap the mask holds two images stacked: a 32x64 mask means a 32x32 icon.
    const int height = info.hbmColor ? mask.bmHeight : mask.bmHeight / 2;
    // GetIconInfo creates these bitmaps for the caller, so each query would leak them if they
    // weren't deleted.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return "other" + std::to_string(mask.bmWidth) + "x" + std::to_string(height);
}

// "big NAME", "small NAME", "drag NAME" (what the minimized window shows and
// is dragged by), then "static NAME" for each icon static control.
std::string Icons(HWND window) {
    std::string out = "big " + IconName(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0))) +
                      "\nsmall " + IconName(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0))) +
                      "\ndrag " + IconName(reinterpret_cast<HICON>(SendMessageW(window, WM_QUERYDRAGICON, 0, 0))) + "\n";
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // These style bits mean other things in other classes: an automatic check box also has 3
        // here, hence the class check below.
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
        wchar_t cls[32];
        GetClassNameW(child, cls, 32);
        if (lstrcmpiW(cls, L"Static") != 0) continue;
        out += "static " + IconName(reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0))) + "\n";
    }
    return out;
}

}  // namespace

// Sees messages sent to the thread before the window procedure does, so the reply is in place when
// the sender's SendMessage returns. A query that is posted doesn't come through here.
extern "C" __declspec(dllexport) LRESULT CALLBACK ProbeCallWndProc(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == QueryMessage()) {
        HANDLE mapping;
        if (ProbeBlock* block = OpenBlock(mapping)) {
            const std::string reply = message->wParam == kQuerySystemMenu ? SystemMenu(message->hwnd)
                                      : message->wParam == kQueryIcons    ? Icons(message->hwnd)
                                                                          : "unknown query";
            // Cuts a longer reply to 59999 bytes and still ends it with a zero.
            lstrcpynA(block->reply, reply.c_str(), sizeof block->reply);
            UnmapViewOfFile(block);
            CloseHandle(mapping);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK ProbeGetMsgProc(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    // A message peeked at with PM_NOREMOVE stays queued and would be counted again when it is
    // taken.
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == WM_DROPFILES) {
        HANDLE mapping;
        if (ProbeBlock* block = OpenBlock(mapping)) {
            InterlockedIncrement(&block->dropsRetrieved);
            UnmapViewOfFile(block);
            CloseHandle(mapping);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
