#include "file/line_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr char kCtrlZ = 0x1A;

}  // namespace

LineBuffer::~LineBuffer() { std::free(m_data); }

// Held bytes move to the front before the buffer grows, the byte before
// them with them; it grows with realloc, which can move the pages of a long
// line instead of copying them.
std::span<char> LineBuffer::Room() {
    if (m_capacity - m_end < kChunk && m_begin > 1) {
        const std::size_t from = m_begin - 1;
        std::memmove(m_data, m_data + from, m_end - from);
        ++m_relocations;
        m_end -= from;
        m_begin = 1;
        // The bytes held before m_scanned hold no LF left to deliver, unless
        // some are pending; then the window starts again at the first byte held.
        m_window = m_scanned = m_lineFeeds == 0 ? m_scanned - from : m_begin;
        m_lineFeeds = 0;
        ScanWindow();
    }
    if (m_capacity - m_end < kChunk) {
        const std::size_t grown = m_capacity == 0 ? kChunk : m_capacity * 2;
        char* bigger = static_cast<char*>(std::realloc(m_data, grown + kSlack));
        if (bigger == nullptr) throw std::bad_alloc();
        m_data = bigger;
        m_capacity = grown;
    }
    return {m_data + m_end, m_capacity - m_end};
}

void LineBuffer::Commit(std::size_t size) {
    char* const fresh = m_data + m_end;
    for (std::size_t at = 0; at < size; at += kWindow) {  // reads into the slack, like the LF search
        if (const Bits stops = BytesEqual(fresh + at, kCtrlZ) & Below(std::min(size - at, kWindow))) {
            size = at + static_cast<std::size_t>(std::countr_zero(stops));
            m_ended = true;
            break;
        }
    }
    m_end += size;
    std::memset(m_data + m_end, 0, kSlack);  // the slack is read, so it is set
    ScanWindow();
}

bool LineBuffer::LastLine(std::string_view& line) {
    if (m_begin == m_end) return false;
    line = std::string_view(m_data + m_begin, m_end - m_begin);
    m_begin = m_end;
    m_lineFeeds = 0;
    return true;
}

// The last LF is looked for from the end, a window at a time: only the line
// not ended yet lies after it.
bool LineBuffer::TakeLines(std::string_view& lines) {
    std::size_t end = m_end;
    Bits lineFeeds = 0;
    while (end > m_begin && lineFeeds == 0) {
        end -= std::min(end - m_begin, kWindow);
        lineFeeds = BytesEqual(m_data + end, '\n') & Below(std::min(m_end - end, kWindow));
    }
    // Either way no LF is left to deliver.
    m_window = m_scanned = m_end;
    m_lineFeeds = 0;
    if (lineFeeds == 0) return false;
    const std::size_t after = end + kWindow - static_cast<std::size_t>(std::countl_zero(lineFeeds));
    lines = std::string_view(m_data + m_begin, after - m_begin);
    m_begin = after;
    return true;
}

void LineBuffer::Reset() {
    ++m_relocations;
    m_begin = m_end = m_window = m_scanned = 0;
    m_lineFeeds = 0;
    m_ended = false;
}
