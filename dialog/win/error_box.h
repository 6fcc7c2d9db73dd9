#pragma once
// The standard boxes for the failures that leave a message handler: a file
// error naming its file, or memory running out.

#include <windows.h>

#include <string>
#include <string_view>

struct ErrorBox {
    std::wstring text;
    UINT style;  // MessageBox flags: icon, buttons, modality
};

// Describes the exception being handled; call it only inside a catch block.
// CFileException, CMemoryException and std::bad_alloc have boxes; any other
// exception is a fault of the program and ends it (std::terminate).
ErrorBox ErrorBoxForCurrentException();

// Shows `box` over `owner`, titled with the application's name.
void ShowErrorBox(HWND owner, const ErrorBox& box) noexcept;

// Shows the box for the exception being handled; call it only inside a catch
// block. Raises nothing, even when no memory is left to build the box.
void ReportCurrentException(HWND owner) noexcept;
