#include "framework/error_box.h"

#include <gtest/gtest.h>

#include <new>

#include "framework/exceptions.h"

namespace {

template <typename Exception>
ErrorBox BoxFor(const Exception& exception) {
    try {
        throw exception;
    } catch (...) {
        return ErrorBoxForCurrentException();
    }
}

constexpr UINT kIcons = MB_ICONMASK;
constexpr UINT kModality = MB_MODEMASK;
constexpr UINT kButtons = MB_TYPEMASK;

TEST(ErrorBox, FileErrorsNameTheFileBehindAStopIcon) {
    const struct {
        CFileException::Cause cause;
        const wchar_t* text;
    } cases[] = {
        {CFileException::generic, L"C:\\src\\main.cpp へのアクセス中に不明なエラーが発生しました。"},
        {CFileException::diskFull, L"C:\\src\\main.cpp へのアクセス中にディスクがいっぱいになりました。"},
    };
    for (const auto& c : cases) {
        const ErrorBox box = BoxFor(CFileException(c.cause, "C:\\src\\main.cpp", 5));
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.style & kIcons, static_cast<UINT>(MB_ICONSTOP));
        EXPECT_EQ(box.style & kButtons, static_cast<UINT>(MB_OK));
        EXPECT_EQ(box.style & kModality, static_cast<UINT>(MB_APPLMODAL));
    }
}

TEST(ErrorBox, OutOfMemoryIsSystemModalWithAnExclamation) {
    for (const ErrorBox& box : {BoxFor(CMemoryException()), BoxFor(std::bad_alloc())}) {
        EXPECT_EQ(box.text, L"メモリが不足しています。");
        EXPECT_EQ(box.style & kIcons, static_cast<UINT>(MB_ICONEXCLAMATION));
        EXPECT_EQ(box.style & kButtons, static_cast<UINT>(MB_OK));
        EXPECT_EQ(box.style & kModality, static_cast<UINT>(MB_SYSTEMMODAL));
    }
}

TEST(ErrorBox, AppNameIsTheExecutableWithoutItsExtension) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\Program Files\\Varnim\\varnim.exe", "varnim"},
        {"Z:\\build\\windows\\varnim.EXE", "varnim"},
        {"D:\\tools\\my.varnim.exe", "my.varnim"},
        {"varnim", "varnim"},
        {"C:\\x.y\\noext", "noext"},
    };
    for (const auto& c : cases) EXPECT_EQ(AppNameFromModulePath(c.path), c.name) << c.path;
}

}  // namespace
