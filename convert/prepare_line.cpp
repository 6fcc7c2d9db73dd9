#include "convert/prepare_line.h"

#include <algorithm>

#include "convert/byte_search.h"

namespace {

constexpr int kTabStop = 4;

}  // namespace

// Escaping and tab expansion share one walk: a tab's width depends on the
// bytes already prepared, "&lt;" counting four and "&amp;" five.
std::string_view PrepareLine(std::string_view line, std::string& buffer) {
    const char* const end = line.data() + line.size();
    const char* at = FindFirstOf<'<', '&', '\t'>(line.data(), line.data(), end);
    if (at == end) return line;

    buffer.clear();
    if (line.size() > buffer.capacity()) {
        // A line longer than any before is measured and reserved whole, so
        // that it is not copied again as it grows: each "&" adds 4 bytes,
        // each "<" 3, each tab at most 3.
        std::size_t widened = 0;
        for (const char c : line) widened += c == '&' ? 4 : (c == '<' || c == '\t') ? 3 : 0;
        buffer.reserve(line.size() + widened);
    }
    const char* from = line.data();
    while (at != end) {
        buffer.append(from, static_cast<std::size_t>(at - from));
        if (*at == '<') {
            buffer.append("&lt;");
        } else if (*at == '&') {
            buffer.append("&amp;");
        } else {
            buffer.append(kTabStop - buffer.size() % kTabStop, ' ');
        }
        from = at + 1;
        at = FindFirstOf<'<', '&', '\t'>(line.data(), from, end);
    }
    buffer.append(from, static_cast<std::size_t>(end - from));
    return buffer;
}
