#pragma once
// A walk over lines that stops only at the bytes that can matter: it reads
// the masks of one block at a time and jumps to the next byte of the roles
// asked for. Every walk stops at a line feed too, which ends a line where
// the walk takes several lines at once.

#include <bit>
#include <cstddef>
#include <string_view>

#include "convert/byte_blocks.h"

// The bytes a walk stops at.
enum class Stops {
    escaped,    // inside a line comment: only what comes out longer (and line feeds)
    marking,    // while a flag is set: escaped and marking bytes
    everything  // without a flag: words too, as they may be keywords
};

// Walks lines of a buffer whose blocks `map` has classified, while the map
// stays as it is.
class LineCursor {
public:
    explicit LineCursor(const BlockMap& map)
        : m_buffer(map.buffer()), m_blocks(map.stops()), m_base(m_buffer), m_block(m_blocks), m_masks(*m_block) {}

    // Starts at `lines`, whose blocks the map covers, after the lines
    // before them: one line without its line end, or lines that each end
    // with their LF. With `pairsWithBefore`, a line goes on from a piece
    // whose last byte may pair with its first (that byte is readable before
    // it). The block of the start is looked up when the walk needs it: most
    // lines start in the block where the last one ended.
    void Start(std::string_view lines, bool pairsWithBefore = false) {
        m_next = lines.data();
        m_end = lines.data() + lines.size();
        m_pairsUpTo = pairsWithBefore ? m_next : nullptr;  // otherwise nothing before the line's first byte pairs with it
    }
    // Once Forward has come to the end: the last byte may pair with the one after it.
    bool EndPairs() const { return m_lastPairsUpTo == m_end; }

    const char* At() const { return m_next - 1; }
    const char* End() const { return m_end; }
    char Current() const { return *At(); }
    bool OnWord() const { return (m_masks.words >> (At() - m_base) & 1) != 0; }
    // The byte before the current one, when it is the last stop and may pair
    // with this one; 0 at the start, and after a byte that pairs with nothing
    // (a Spend()). The page has the same byte there, or one that pairs with
    // nothing either (";" of an escape, a space of a tab).
    char Before() const { return m_lastPairsUpTo == At() ? At()[-1] : 0; }
    bool Match(char before, char current) const { return Current() == current && Before() == before; }
    // The current byte pairs with nothing after it.
    void Spend() { m_pairsUpTo = nullptr; }

    // Moves to the next byte that `stops` takes; false at the end of the line.
    bool Forward(Stops stops) {
        m_lastPairsUpTo = m_pairsUpTo;
        if (static_cast<std::size_t>(m_next - m_base) >= kBlockBytes && !BlockOf(m_next)) return false;
        BlockMask found = Select(stops) & ~BlockMask{0} << (m_next - m_base);
        while (found == 0) {
            if (!NextBlock()) return false;
            found = Select(stops);
        }
        m_next = m_base + std::countr_zero(found) + 1;
        m_pairsUpTo = m_next;
        return m_next <= m_end;
    }

    // From the first byte of a word: the word's end. The cursor stays, as
    // the word's other bytes are no stops; only a word that goes on into the
    // next block moves it to its end, where the next block's first byte would
    // look like a word's first.
    const char* WordEnd() {
        BlockMask ends = ~m_masks.words & ~BlockMask{0} << (At() - m_base);
        if (ends == 0) [[unlikely]] {
            do {
                if (!NextBlock()) return Stand(m_end);
            } while ((ends = ~m_masks.words) == 0);
            const char* const end = m_base + std::countr_zero(ends);
            return Stand(end < m_end ? end : m_end);
        }
        const char* end = m_base + std::countr_zero(ends);
        end = end < m_end ? end : m_end;
        m_pairsUpTo = end;  // as if the cursor stood at the word's end
        return end;
    }

    // Moves on to `to`, within the line and not before the next stop: the
    // bytes before it are passed over, and the byte before it is current.
    void SkipTo(const char* to) { Stand(to); }

    // The walk ends at `end` instead, before the bytes that the walk of
    // the next piece takes again; no byte from `end` on is handled yet.
    void Shorten(const char* end) { m_end = end; }

    // Hands `each` the bytes that come out longer in [from, to) of a line,
    // in order, wherever the cursor stands: not the line feeds that share
    // their mask (in a line given alone, a byte like any other).
    template <class Each>
    void ForEachEscaped(const char* from, const char* to, Each&& each) const {
        while (from < to) {
            const std::size_t block = static_cast<std::size_t>(from - m_buffer) / kBlockBytes;
            const char* const base = m_buffer + block * kBlockBytes;
            BlockMask escaped = m_blocks[block].escaped & ~BlockMask{0} << (from - base);
            if (to - base < kBlockBytes) escaped &= (BlockMask{1} << (to - base)) - 1;
            for (; escaped != 0; escaped &= escaped - 1) {
                const char* const at = base + std::countr_zero(escaped);
                if (*at != kLineFeed) each(at);
            }
            from = base + kBlockBytes;
        }
    }

private:
    BlockMask Select(Stops stops) const {
        switch (stops) {
        case Stops::escaped: return m_masks.escaped;
        case Stops::marking: return m_masks.marking;
        case Stops::everything: break;
        }
        return m_masks.everything;
    }
    // Moves to the block of `at`, false when the line has nothing there.
    bool BlockOf(const char* at) {
        if (at >= m_end) return false;
        const std::size_t block = static_cast<std::size_t>(at - m_buffer) / kBlockBytes;
        m_base = m_buffer + block * kBlockBytes;
        m_block = m_blocks + block;
        m_masks = *m_block;
        return true;
    }
    bool NextBlock() {
        if (m_end - m_base <= kBlockBytes) return false;
        m_base += kBlockBytes;
        m_masks = *++m_block;
        return true;
    }
    const char* Stand(const char* wordEnd) {
        m_next = wordEnd;
        m_pairsUpTo = wordEnd;
        return wordEnd;
    }

    const char* const m_buffer;
    const BlockStops* const m_blocks;
    const char* m_end = nullptr;
    const char* m_next = nullptr;  // after the current byte: where the search for the next one starts
    const char* m_base = nullptr;  // the first byte of the block whose masks these are
    const BlockStops* m_block;     // its masks
    BlockStops m_masks{};
    // Where a stop must be for its byte before to pair with it: after the
    // current stop (or where the cursor skipped to), none once it is spent;
    // and as it was at the stop before the current one.
    const char* m_pairsUpTo = nullptr;
    const char* m_lastPairsUpTo = nullptr;
};
