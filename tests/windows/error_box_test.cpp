/*
 * Throws exceptions and checks the text and message box style that ErrorBoxForCurrentException
 * gives for them. BoxFor does the throwing, because the function under test looks at the exception
 * being handled and so must be called inside a catch block.
 */
#include "dialog/win/error_box.h"

#include <gtest/gtest.h>

#include <new>

#include "file/exceptions.h"

namespace {

template <typename Exception>
ErrorBox BoxFor(const Exception& exception) {
    try {
        throw exception;
    } catch (...) {
        return ErrorBoxForCurrentException();
    }
}

// MB_OK and MB_APPLMODAL are both 0, so only masking out their group shows that no other button
// set or modality was chosen.
constexpr UINT kIcons = MB_ICONMASK;
constexpr UINT kModality = MB_MODEMASK;
constexpr UINT kButtons = MB_TYPEMASK;

TEST(ErrorBox, FileErrorsNameTheFileBehindAStopIcon) {
    const struct {
        CFileException::Cause cause;
        const wchar_t* text;
    } cases[] = {
        {CFileException::read, L"C:\\src\\main.cpp へのアクセス中に不明なエラーが発生しました。"},
        {CFileException::write, L"C:\\src\\main.cpp へのアクセス中にディスクがいっぱいになりました。"},
    };
    for (const auto& c : cases) {
        // Both cases carry system error 5, so the difference in text has to come from the cause.
        const ErrorBox box = BoxFor(CFileException(c.cause, "C:\\src\\main.cpp", std::error_code(5, std::system_category())));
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

}  // namespace
