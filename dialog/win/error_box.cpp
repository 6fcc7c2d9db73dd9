#include "dialog/win/error_box.h"

#include <exception>
#include <new>

#include "file/exceptions.h"
#include "dialog/win/win_app.h"

namespace {

// Bytes of the ANSI code page as the box shows them, the same conversion
// that an "A" call makes.
std::wstring FromAnsi(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), length);
    return wide;
}

// A failed write is told as a full disk, its most likely cause; a failed
// read as an unknown error.
ErrorBox FileBox(const CFileException& error) {
    const wchar_t* what = error.m_cause == CFileException::write
                              ? L" へのアクセス中にディスクがいっぱいになりました。"
                              : L" へのアクセス中に不明なエラーが発生しました。";
    return {FromAnsi(error.m_strFileName) + what, MB_OK | MB_ICONSTOP};
}

constexpr wchar_t kOutOfMemory[] = L"メモリが不足しています。";
constexpr UINT kOutOfMemoryStyle = MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL;

ErrorBox MemoryBox() { return {kOutOfMemory, kOutOfMemoryStyle}; }

// Shows a box without allocating: the title goes through a buffer on the stack.
void ShowBox(HWND owner, const wchar_t* text, UINT style) noexcept {
    wchar_t title[MAX_PATH] = {};
    if (const CWinApp* app = AfxGetApp())
        ::MultiByteToWideChar(CP_ACP, 0, app->m_strAppName.c_str(), -1, title, MAX_PATH - 1);
    ::MessageBoxW(owner, text, title, style);
}

}  // namespace

ErrorBox ErrorBoxForCurrentException() {
    try {
        throw;
    } catch (const CFileException& error) {
        return FileBox(error);
    } catch (const std::bad_alloc&) {  // CMemoryException too
        return MemoryBox();
    } catch (...) {
        std::terminate();
    }
}

void ShowErrorBox(HWND owner, const ErrorBox& box) noexcept { ShowBox(owner, box.text.c_str(), box.style); }

void ReportCurrentException(HWND owner) noexcept {
    try {
        ShowErrorBox(owner, ErrorBoxForCurrentException());
    } catch (const std::bad_alloc&) {
        ShowBox(owner, kOutOfMemory, kOutOfMemoryStyle);  // no memory left for the box's text
    }
}
