#include "convert/prepare_line.h"

#include <gtest/gtest.h>

#include "tests/support/reference.h"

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
        {"a & b > c", "a &amp; b > c"},
        {"&&", "&amp;&amp;"},
        {"&lt;", "&amp;lt;"},  // inserted text is not searched again
        {"&\tx", "&amp;   x"},  // "&amp;" counts five columns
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

// The search looks at 8 bytes at a time and at the last 8 bytes of a line
// apart: each "<" and tab is to be found wherever it stands in lines of every
// length around those sizes. The fillers "=" and backspace differ from "<"
// and tab in one bit only, where a sloppy byte test would see them too.
TEST(PrepareLine, FindsEveryByteAtEveryPosition) {
    std::string buffer;
    for (const char filler : {'x', '=', '\b'}) {
        for (std::size_t length = 1; length <= 24; ++length) {
            for (std::size_t first = 0; first < length; ++first) {
                for (std::size_t second = first; second < length; ++second) {
                    std::string line(length, filler);
                    line[first] = '<';
                    line[second] = '\t';  // at `first` too: a tab alone
                    EXPECT_EQ(PrepareLine(line, buffer), reference::Prepare(line)) << filler << length << " " << first << " " << second;
                }
            }
        }
    }
}

}  // namespace
