#pragma once
// A line's number as the page shows it, counted up a line at a time in its
// decimal digits, so that numbering a line costs no division.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "convert/emitter.h"

class LineNumber {
public:
    // The widest a number is shown: the digits of the largest std::size_t.
    static constexpr std::size_t kMostColumns = 20;

    // Before the first line: 0.
    LineNumber() {
        std::memset(m_text, ' ', kMostColumns);
        m_text[kMostColumns - 1] = '0';
    }

    // The next line's number.
    void Next() {
        char* digit = m_text + kMostColumns - 1;
        while (*digit == '9') *digit-- = '0';
        *digit = *digit == ' ' ? '1' : static_cast<char>(*digit + 1);
        m_first = std::min(m_first, static_cast<std::size_t>(digit - m_text));
    }

    // The digits alone, and with spaces before them up to `columns` (at most kMostColumns).
    Text Digits() const { return {m_text + m_first, kMostColumns - m_first}; }
    Text Padded(std::size_t columns) const {
        const std::size_t from = std::min(m_first, kMostColumns - std::min(columns, kMostColumns));
        return {m_text + from, kMostColumns - from};
    }

private:
    char m_text[kMostColumns + kCopyBytes] = {};  // spaces, then the digits; read past them by copies
    std::size_t m_first = kMostColumns - 1;       // the first digit
};
