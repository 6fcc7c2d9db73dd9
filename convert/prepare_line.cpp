#include "convert/prepare_line.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTabStop = 4;

// Position of the next `byte` at or after `from`, or `size` when there is none.
std::size_t Next(std::string_view line, std::size_t from, char byte) {
    const void* found = from < line.size() ? std::memchr(line.data() + from, byte, line.size() - from) : nullptr;
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - line.data()) : line.size();
}

}  // namespace

// Escaping and tab expansion share one walk: a tab's width depends on the
// bytes already prepared, "&lt;" counting four. The two searches are kept
// apart so that each is a plain memchr over the line.
std::string_view PrepareLine(std::string_view line, std::string& buffer) {
    std::size_t nextLess = Next(line, 0, '<');
    std::size_t nextTab = Next(line, 0, '\t');
    if (nextLess == line.size() && nextTab == line.size()) return line;

    buffer.clear();
    if (line.size() > buffer.capacity()) {
        // A line longer than any before is measured and reserved whole, so
        // that it is not copied again as it grows: each "<" adds 3 bytes,
        // each tab at most 3.
        const auto widened = std::count(line.begin(), line.end(), '<') + std::count(line.begin(), line.end(), '\t');
        buffer.reserve(line.size() + 3 * static_cast<std::size_t>(widened));
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = nextLess < nextTab ? nextLess : nextTab;
        buffer.append(line.data() + from, at - from);
        if (at == line.size()) break;
        if (at == nextLess) {
            buffer.append("&lt;");
            nextLess = Next(line, at + 1, '<');
        } else {
            buffer.append(kTabStop - buffer.size() % kTabStop, ' ');
            nextTab = Next(line, at + 1, '\t');
        }
        from = at + 1;
    }
    return buffer;
}
