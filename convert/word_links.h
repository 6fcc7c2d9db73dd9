#pragma once
// Links on the words of a page's code: a page that has them asks for each
// word outside comments, strings and grey regions that is no keyword.

#include <cstddef>
#include <string_view>

#include "convert/emitter.h"

class WordLinks {
public:
    static constexpr std::size_t kPadding = 8;
    // No longer word is asked about, and no more of the line before a word
    // is shown: so that a line colored in pieces, wherever they are cut,
    // asks what the whole line would.
    static constexpr std::size_t kLongestWord = 1024;
    static constexpr std::size_t kLineHead = 256;

    // The mark-up that goes around `word`, on line `line` (from 1) after the
    // bytes `before` of that line (its first kLineHead at most), or false to
    // leave it as it is. `word` has kPadding readable bytes after it.
    virtual bool Link(std::string_view before, std::string_view word, std::size_t line, Text& open, Text& close) = 0;

protected:
    ~WordLinks() = default;
};
