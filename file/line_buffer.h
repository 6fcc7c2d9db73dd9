#pragma once
// The lines of a byte stream that arrives in pieces, by the conventions of a
// text-mode C runtime: LF and CR LF end a line (the end is not delivered), a
// lone CR is an ordinary byte, a Ctrl-Z byte ends the stream, and a line end
// at the very end adds no empty line. No byte is converted (NUL bytes pass)
// and a line may be of any length: the buffer grows with the longest line,
// not with the stream, unless the reader takes a long line in pieces
// (OpenLine). The one place of these rules for every reader.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__SSE2__) && !defined(VARNIM_NO_SSE2)
#include <emmintrin.h>
#endif

// The fuzz build sets a few bytes, so that short inputs cross buffer edges.
#ifndef VARNIM_STDIO_BUFFER
#define VARNIM_STDIO_BUFFER (256 * 1024)
#endif

class LineBuffer {
public:
    // Bytes added at a time, at least.
    static constexpr std::size_t kChunk = VARNIM_STDIO_BUFFER;
    // After every delivered line this many bytes can be read, for readers
    // that take 16 or 64 bytes at a time; what they hold means nothing.
    static constexpr std::size_t kSlack = 64;

    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    ~LineBuffer();

    // Room behind the bytes held, at least kChunk bytes of it. Delivered
    // lines are void from here on. Raises std::bad_alloc.
    std::span<char> Room();
    // The first `size` bytes of Room() join the stream, up to a Ctrl-Z among them.
    void Commit(std::size_t size);
    // True once a Ctrl-Z has come: nothing after it belongs to the stream.
    bool ended() const { return m_ended; }

    // The next complete line, valid until the next Room(). False when the
    // bytes held end without a line end. Inline: most lines are short.
    bool NextLine(std::string_view& line) {
        const char* const lf = NextLineFeed();
        if (lf == nullptr) return false;
        line = LineBefore(m_data + m_begin, lf);
        m_begin = static_cast<std::size_t>(lf - m_data) + 1;
        return true;
    }
    // Once nothing more comes: the bytes after the last line end as the last
    // line. False when there are none.
    bool LastLine(std::string_view& line);

    // Once every complete line is delivered: the bytes of the line not ended
    // yet, less a last CR, which the next byte may make part of a CR LF.
    std::string_view OpenLine() const {
        const std::size_t size = m_end - m_begin;
        return {m_data + m_begin, size - (size > 0 && m_data[m_end - 1] == '\r')};
    }
    // The first `size` bytes of OpenLine() are delivered as the start of
    // that line; its next bytes come as the next line. The byte before them
    // stays readable, so that a reader can pair it with the byte after.
    void TakeFromOpenLine(std::size_t size) { m_begin += size; }

    // Every complete line held at once, for a reader that finds their line
    // feeds itself: the bytes up to and with the last LF held, valid until
    // the next Room(), and delivered. False when no line is complete. Where
    // each line ends in them, LineBefore says.
    bool TakeLines(std::string_view& lines);
    // The line from `begin` to its LF: a CR right before the LF is part of the line end.
    static std::string_view LineBefore(const char* begin, const char* lf) {
        // Without a branch, as empty lines come and go: an empty line's "byte before" is its LF.
        const bool crLf = lf[-static_cast<std::ptrdiff_t>(lf > begin)] == '\r';
        return {begin, static_cast<std::size_t>(lf - crLf - begin)};
    }

    // Copies `bytes` in, a chunk at a time, handing each line they complete to `onLine`.
    template <class OnLine>
    void Feed(std::string_view bytes, OnLine&& onLine) {
        while (!bytes.empty() && !m_ended) {
            const std::span<char> room = Room();
            const std::size_t size = bytes.size() < room.size() ? bytes.size() : room.size();
            bytes.copy(room.data(), size);
            bytes.remove_prefix(size);
            Commit(size);
            std::string_view line;
            while (NextLine(line)) onLine(line);
        }
    }

    // Forgets the stream, keeping the memory for the next one.
    void Reset();
    std::size_t capacity() const { return m_capacity; }

    // The buffer that lines are views into; the bytes held are [heldFrom(), heldTo()),
    // and the byte before heldFrom() is the one before them in the stream, if any.
    const char* data() const { return m_data; }
    std::size_t heldFrom() const { return m_begin; }
    std::size_t heldTo() const { return m_end; }
    // How often the held bytes have been moved to the front or forgotten:
    // while this stays the same, every byte held keeps its offset in data().
    std::size_t relocations() const { return m_relocations; }

private:
    // Line ends are found a window of bytes at a time, as bits: a line's end
    // costs a bit taken from a mask, not a search that stops at an
    // unforeseeable place.
    using Bits = std::uintptr_t;
    static constexpr std::size_t kWindow = sizeof(Bits) * 8;

    // The next LF not delivered, or null when the bytes held have no more.
    const char* NextLineFeed() {
        while (m_lineFeeds == 0) {
            if (m_scanned < m_window + kWindow) return nullptr;  // scanned up to m_end
            m_window = m_scanned;
            ScanWindow();
        }
        const char* const lf = m_data + m_window + std::countr_zero(m_lineFeeds);
        m_lineFeeds &= m_lineFeeds - 1;
        return lf;
    }
    // Adds the LFs of the window's bytes from m_scanned up to m_end. Done
    // whenever the window or m_end moves, so that a window is scanned as
    // far as the bytes held go.
    void ScanWindow() {
        const std::size_t end = m_end < m_window + kWindow ? m_end : m_window + kWindow;
        if (m_scanned >= end) return;
        const Bits fromScanned = ~Bits{0} << (m_scanned - m_window);
        m_lineFeeds |= BytesEqual(m_data + m_window, '\n') & fromScanned & Below(end - m_window);
        m_scanned = end;
    }

    // Bit i: byte i of the window equals `c`.
    static Bits BytesEqual(const char* window, char c) {
        Bits found = 0;
#if defined(__SSE2__) && !defined(VARNIM_NO_SSE2)
        for (std::size_t at = 0; at < kWindow; at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + at));
            found |= static_cast<Bits>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))))) << at;
        }
#else
        // A word at a time: `c` leaves a zero byte in t = x ^ c..; then
        // (t & 0x7f..) + 0x7f.. sets the high bit of each byte whose low 7
        // bits are not all zero, without a carry into the next byte; or-ed
        // with t that leaves the zero bytes without their high bit. One
        // multiplication gathers the high bits (little-endian byte order).
        static_assert(std::endian::native == std::endian::little);
        constexpr Bits kOnes = ~Bits{0} / 0xFF;
        constexpr Bits kLows = kOnes * 0x7F;
        constexpr Bits kGather = sizeof(Bits) == 8 ? Bits(0x0002040810204081u) : Bits(0x00204081u);
        constexpr int kBytes = sizeof(Bits);
        for (std::size_t at = 0; at < kWindow; at += kBytes) {
            Bits t;
            std::memcpy(&t, window + at, kBytes);
            t ^= kOnes * static_cast<unsigned char>(c);
            const Bits zeros = ~(((t & kLows) + kLows) | t | kLows);
            found |= (zeros * kGather) >> (8 * kBytes - kBytes) << at;
        }
#endif
        return found;
    }
    // The bits below bit n, n up to kWindow.
    static Bits Below(std::size_t n) { return n == kWindow ? ~Bits{0} : (Bits{1} << n) - 1; }

    // Bytes [m_begin, m_end) of m_data are held but not delivered. The LFs
    // before m_window are delivered; those of [m_window, m_scanned) that are
    // not are the bits of m_lineFeeds.
    char* m_data = nullptr;
    std::size_t m_capacity = 0;  // kSlack more are allocated
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_window = 0;
    std::size_t m_scanned = 0;
    Bits m_lineFeeds = 0;
    std::size_t m_relocations = 0;
    bool m_ended = false;
};
