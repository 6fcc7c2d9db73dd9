// probe.exe: looks at and drives the dialog from another process, as an
// accessibility tool would. Reads one command a line from standard input
// (fields separated by tabs, text in UTF-8) and answers each with one line
// of JSON on standard output.
//
//   find TITLE                 top-level windows with that exact title
//   info HWND                  styles, rectangles, states, title, class, owner thread
//   item HWND ID               the same for a dialog control, with its check state
//   children HWND              the child windows
//   focus HWND                 focused and active window of HWND's thread
//   post HWND MSG WPARAM LPARAM
//   send HWND MSG WPARAM LPARAM
//   hitpoint HWND CODE         a screen point of the frame where WM_NCHITTEST gives CODE
//   hook HWND                  hooks HWND's thread (needed by query and drops)
//   query HWND KIND            KIND 1: system menu, 2: icons (see probe_shared.h)
//   drops                      WM_DROPFILES taken from the hooked thread's queue
//   sync HWND                  returns once HWND's thread has handled what it had
//   hold PATH                  opens the file for exclusive use, as another program would
//   release                    closes the files held

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "probe_shared.h"

namespace {

// The view of the mapping made in main, where the hook code leaves its results. main reads no
// command without it, so the functions below use it unchecked.
ProbeBlock* g_block;
HMODULE g_hookModule;
// Only one thread is hooked at a time; g_hooks holds its WH_CALLWNDPROC hook first and its
// WH_GETMESSAGE hook second.
DWORD g_hookedThread;
HHOOK g_hooks[2];
std::vector<HANDLE> g_held;

std::string Utf8(const std::wstring& text) {
    // The conversion call fails on a length of 0. With the length given it writes no terminating
    // null, so n is the exact size of the text.
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::string Json(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string Json(long long value) { return std::to_string(value); }
// Has its own name because a bool given to Json would turn into a number and print as 1 or 0.
std::string JsonBool(bool value) { return value ? "true" : "false"; }
std::string Json(const RECT& r) {
    char text[64];
    std::snprintf(text, sizeof text, "[%ld,%ld,%ld,%ld]", r.left, r.top, r.right, r.bottom);
    return text;
}

// Base 0 takes decimal or 0x notation. An empty field or a plain word gives 0, a null window.
HWND Handle(const std::string& field) { return reinterpret_cast<HWND>(std::strtoull(field.c_str(), nullptr, 0)); }
long long Number(const std::string& field) { return std::strtoll(field.c_str(), nullptr, 0); }

// Sends WM_GETTEXT itself, since GetWindowText does not read the text of a control in another
// process. A window that does not answer within 5 seconds leaves length at 0 and so gives an empty
// text; a longer text is cut to 4095 characters.
std::wstring TextOf(HWND window) {
    wchar_t text[4096] = L"";
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &length);
    return std::wstring(text, text + (length < 4096 ? length : 4095));
}

std::string WindowInfo(HWND window) {
    if (!IsWindow(window)) return "{\"exists\":false}";
    RECT rect{}, client{};
    GetWindowRect(window, &rect);
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    wchar_t cls[256] = L"";
    GetClassNameW(window, cls, 256);
    DWORD pid = 0;
    const DWORD tid = GetWindowThreadProcessId(window, &pid);
    // The styles go through unsigned long so that a set top bit does not print as a minus:
    // 0x80000000 gives 2147483648.
    return "{\"exists\":true,\"hwnd\":" + Json(reinterpret_cast<long long>(window)) +
           ",\"id\":" + Json(GetDlgCtrlID(window) & 0xFFFF) +
           ",\"style\":" + Json(static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE))) +
           ",\"exstyle\":" + Json(static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE))) +
           ",\"rect\":" + Json(rect) + ",\"client\":" + Json(client) +
           ",\"enabled\":" + JsonBool(IsWindowEnabled(window)) +
           ",\"visible\":" + JsonBool(IsWindowVisible(window)) +
           ",\"iconic\":" + JsonBool(IsIconic(window)) +
           ",\"text\":" + Json(Utf8(TextOf(window))) + ",\"class\":" + Json(Utf8(cls)) +
           ",\"pid\":" + Json(pid) + ",\"tid\":" + Json(tid) + "}";
}

void AppendItem(std::string& list, const std::string& item) {
    // The list starts as "[", so a size of 1 means that this is the first item and needs no comma.
    if (list.size() > 1) list += ',';
    list += item;
}

struct FindContext {
    std::wstring title;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectTitled(HWND window, LPARAM context) {
    auto* find = reinterpret_cast<FindContext*>(context);
    wchar_t title[1024] = L"";
    GetWindowTextW(window, title, 1024);
    if (find->title == title) find->found.push_back(window);
    return TRUE;
}

std::string Find(const std::string& title) {
    FindContext context{Wide(title), {}};
    EnumWindows(CollectTitled, reinterpret_cast<LPARAM>(&context));
    std::string out = "[";
    for (HWND window : context.found) AppendItem(out, WindowInfo(window));
    return out + "]";
}

std::string Children(HWND parent) {
    std::string out = "[";
    // Goes along one level only; children of children are not listed.
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        AppendItem(out, WindowInfo(child));
    return out + "]";
}

std::string Item(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return "null";
    DWORD_PTR check = 0;
    SendMessageTimeoutW(item, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &check);
    std::string info = WindowInfo(item);
    // Takes off the closing brace to add one more field. This relies on WindowInfo returning an
    // object with at least one field, which it does even for a window that is gone.
    info.pop_back();
    return info + ",\"check\":" + Json(static_cast<long long>(check)) + "}";
}

std::string Focus(HWND window) {
    // GetFocus would know only the probe's own thread. cbSize must be set before the call, or it
    // fails.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return "null";
    return "{\"focus\":" + Json(reinterpret_cast<long long>(info.hwndFocus)) +
           ",\"focus_id\":" + Json(info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : 0) +
           ",\"active\":" + Json(reinterpret_cast<long long>(info.hwndActive)) + "}";
}

// done tells a timeout or failure from a real result of 0.
std::string Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT timeout) {
    DWORD_PTR result = 0;
    const bool done = SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, timeout, &result) != 0;
    return "{\"done\":" + JsonBool(done) + ",\"result\":" + Json(static_cast<long long>(result)) + "}";
}

// Walks the caption row from the right until the window answers the hit-test
// code asked for (HTCLOSE, HTMINBUTTON, HTSYSMENU, ...).
std::string HitPoint(HWND window, LRESULT code) {
    RECT rect;
    if (!GetWindowRect(window, &rect)) return "null";
    // Tries every second pixel in rows 2 to 38 below the top edge: with the top at 100, rows 102
    // to 138. Each try is a message to the window, carrying the point in screen coordinates.
    for (int y = rect.top + 2; y < rect.top + 40; y += 2) {
        for (int x = rect.right - 2; x > rect.left; x -= 2) {
            DWORD_PTR hit = 0;
            SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 5000, &hit);
            if (LRESULT(hit) == code) return "{\"x\":" + Json(x) + ",\"y\":" + Json(y) + "}";
        }
    }
    return "null";
}

HOOKPROC HookProc(const char* name) {
    return reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(g_hookModule, name)));
}

std::string Hook(HWND window) {
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (!thread) return "{\"hooked\":false}";
    // Hooking the same thread again keeps its hooks and its count of drops. When another thread is
    // asked for, the old hooks are removed first and the count starts again at 0.
    if (thread != g_hookedThread) {
        for (HHOOK& hook : g_hooks) {
            if (hook) UnhookWindowsHookEx(hook);
            hook = nullptr;
        }
        g_hooks[0] = SetWindowsHookExW(WH_CALLWNDPROC, HookProc("ProbeCallWndProc"), g_hookModule, thread);
        g_hooks[1] = SetWindowsHookExW(WH_GETMESSAGE, HookProc("ProbeGetMsgProc"), g_hookModule, thread);
        g_hookedThread = thread;
        InterlockedExchange(&g_block->dropsRetrieved, 0);
    }
    return "{\"hooked\":" + JsonBool(g_hooks[0] && g_hooks[1]) + "}";
}

std::string Query(HWND window, WPARAM kind) {
    // Empties the old reply, so that it cannot be taken for the new one. The send below succeeds
    // only after the window has handled the message, so the reply is read after that. The
    // registered message has the same number in each process that registers the same string.
    g_block->reply[0] = '\0';
    DWORD_PTR ignored;
    if (!SendMessageTimeoutW(window, RegisterWindowMessageW(kProbeQueryMessage), kind, 0, SMTO_NORMAL, 10000, &ignored))
        return "null";
    return Json(std::string(g_block->reply));
}

std::string Hold(const std::string& path) {
    // Share mode 0 refuses other opens until the handle is closed.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "{\"held\":false,\"error\":" + Json(GetLastError()) + "}";
    g_held.push_back(file);
    return "{\"held\":true}";
}

std::string Release() {
    for (HANDLE file : g_held) CloseHandle(file);
    g_held.clear();
    return "true";
}

std::vector<std::string> Fields(const std::string& line) {
    // Starts with one empty field, so that f[0] exists in Answer even for an empty line. "info", a
    // tab and "0x1A2" give two fields; two tabs in a row give an empty one between them.
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t') fields.emplace_back();
        else if (c != '\r' && c != '\n') fields.back() += c;
    }
    return fields;
}

std::string Answer(const std::vector<std::string>& f) {
    const std::string& command = f[0];
    auto at = [&](size_t i) -> const std::string& {
        // Static, because a reference to it is returned. A field left out thus reads as empty, and
        // as 0 where a number is wanted.
        static const std::string none;
        return i < f.size() ? f[i] : none;
    };
    if (command == "find") return Find(at(1));
    if (command == "info") return WindowInfo(Handle(at(1)));
    if (command == "item") return Item(Handle(at(1)), int(Number(at(2))));
    if (command == "children") return Children(Handle(at(1)));
    if (command == "focus") return Focus(Handle(at(1)));
    // Tells only that the message was queued, not that it was handled.
    if (command == "post")
        return JsonBool(PostMessageW(Handle(at(1)), UINT(Number(at(2))), WPARAM(Number(at(3))), LPARAM(Number(at(4)))));
    if (command == "send")
        return Send(Handle(at(1)), UINT(Number(at(2))), WPARAM(Number(at(3))), LPARAM(Number(at(4))), 10000);
    if (command == "hitpoint") return HitPoint(Handle(at(1)), LRESULT(Number(at(2))));
    if (command == "hook") return Hook(Handle(at(1)));
    if (command == "query") return Query(Handle(at(1)), WPARAM(Number(at(2))));
    if (command == "drops") return Json(static_cast<long long>(g_block->dropsRetrieved));
    if (command == "hold") return Hold(at(1));
    if (command == "release") return Release();
    if (command == "sync") return Send(Handle(at(1)), WM_NULL, 0, 0, 60000);
    return "{\"error\":" + Json("unknown command " + command) + "}";
}

}  // namespace

int main() {
    // Memory backed by the paging file, not by a file of its own. The name is what lets another
    // process open the same block.
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ProbeBlock),
                                        kProbeMappingName);
    g_block = mapping ? static_cast<ProbeBlock*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ProbeBlock)))
                      : nullptr;
    g_hookModule = LoadLibraryW(L"probe_hook.dll");
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // WriteFile passes by the C library, which would buffer the answers to a pipe and turn each LF
    // into CR LF.
    auto reply = [&](const std::string& line) {
        const std::string text = line + "\n";
        DWORD written;
        WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr);
    };
    if (!g_block || !g_hookModule) {
        reply("{\"error\":\"no shared block or hook module\"}");
        return 1;
    }
    reply("{\"ready\":true}");
    // A command must fit in 8,191 bytes with its line end, since each piece that fgets returns is
    // answered as a whole command.
    char line[8192];
    while (std::fgets(line, sizeof line, stdin)) reply(Answer(Fields(line)));
    return 0;
}
