/*
 * Checks that AppNameFromModulePath strips the folders and the extension.
 */
#include "dialog/win/win_app.h"

#include <gtest/gtest.h>

namespace {

TEST(WinApp, AppNameIsTheExecutableWithoutItsExtension) {
    // Just the file name's last dot cuts: my.varnim.exe gives my.varnim, and the folder x.y leaves
    // noext whole.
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
