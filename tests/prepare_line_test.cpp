#include "convert/prepare_line.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::string line;
    std::string prepared;
};

TEST(PrepareLine, EscapesAndExpands) {
    const Case cases[] = {
        {"", ""},
        {"a < b", "a &lt; b"},
        {"<<", "&lt;&lt;"},
        {"a & b > c", "a & b > c"},
        {"\tx", "    x"},
        {"ab\tx", "ab  x"},
        {"abc\tx", "abc x"},
        {"abcd\tx", "abcd    x"},
        {"abcde\tx", "abcde   x"},
        {"x<\ty", "x&lt;   y"},  // the escaped text before the tab is 5 bytes
        {"\t\t", "        "},
        {"<\t<", "&lt;    &lt;"},
        {"a\rb\t", "a\rb "},  // a lone CR counts one column
        {"\x82\xa0\tx", "\x82\xa0  x"},  // a double-byte character counts two
        {std::string("\0\t", 2), std::string("\0   ", 4)},
    };
    std::string buffer;
    for (const Case& c : cases) EXPECT_EQ(PrepareLine(c.line, buffer), c.prepared) << c.line;
}

TEST(PrepareLine, PlainLineIsNotCopied) {
    std::string buffer;
    const std::string line = "int x = 1;";
    EXPECT_EQ(PrepareLine(line, buffer).data(), line.data());
}

}  // namespace
