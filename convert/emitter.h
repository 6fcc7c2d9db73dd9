#pragma once
// The page as it is written: a line's bytes go out in spans, with texts
// (mark-up, escapes) between them, into the run's page buffer, which goes to
// a sink whenever it fills. Nothing is taken back, so that a line of any
// length passes without being held whole.
//
// Copies move 32 bytes at a time, past the end of what they copy: every
// source of bytes must have 32 readable bytes after them (a line's slack, a
// Text's padding), and the buffer keeps 32 spare bytes at its end. Most
// spans and texts fit in one such move.

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

inline constexpr std::size_t kCopyBytes = 32;

inline constexpr char kNoText[kCopyBytes] = {};

// Copies `size` bytes in moves of kCopyBytes, past the end of both.
inline void CopyPadded(char* to, const char* from, std::size_t size) {
    std::memcpy(to, from, kCopyBytes);
    for (std::size_t at = kCopyBytes; at < size; at += kCopyBytes) std::memcpy(to + at, from + at, kCopyBytes);
}

// A text that can be read kCopyBytes past its end.
struct Text {
    const char* data = kNoText;
    std::size_t size = 0;
};

// Keeps texts with that padding.
class TextStore {
public:
    Text Keep(std::string_view text) {
        auto& copy = m_texts.emplace_back(std::make_unique<char[]>(text.size() + kCopyBytes));
        text.copy(copy.get(), text.size());
        return {copy.get(), text.size()};
    }

private:
    std::vector<std::unique_ptr<char[]>> m_texts;
};

// Takes a page's bytes in order; may raise, which ends the run.
using Sink = std::function<void(std::string_view bytes)>;

// The page's buffer, and the sink it goes to.
class PageBuffer {
public:
    // `buffer` must outlive the page and hold more than kCopyBytes.
    PageBuffer(std::span<char> buffer, Sink sink)
        : m_begin(buffer.data()), m_end(buffer.data()), m_stop(buffer.data() + buffer.size() - kCopyBytes),
          m_sink(std::move(sink)) {}

    // Hands what is buffered to the sink. When the sink fails, those bytes
    // are dropped: a later attempt would only put them out of order.
    void Drain() {
        const std::string_view buffered(m_begin, static_cast<std::size_t>(m_end - m_begin));
        m_end = m_begin;
        if (!buffered.empty()) m_sink(buffered);
    }

private:
    friend class Emitter;

    // Puts `size` bytes from `from` out where the page's last byte is `out`:
    // the buffer is drained first; what does not fit even then goes to the
    // sink at once. Where the next byte goes. Out of the walks' way: it is
    // handed no value of theirs but these.
    [[gnu::noinline]] char* PutWhereItFits(char* out, const char* from, std::size_t size) {
        m_end = out;
        Drain();
        if (size > static_cast<std::size_t>(m_stop - m_end)) {
            m_sink(std::string_view(from, size));
            return m_end;
        }
        std::memcpy(m_end, from, size);
        return m_end + size;
    }

    char* const m_begin;
    char* m_end;         // where the next byte goes
    char* const m_stop;  // a copy must end before this
    Sink m_sink;
};

// A write cursor of its own into the page buffer, for a run of lines: kept
// apart from the buffer so that it can stay in a register while bytes are
// stored. The buffer takes the cursor's place back when it goes.
class Emitter {
public:
    explicit Emitter(PageBuffer& page) : m_page(page), m_out(page.m_end), m_stop(page.m_stop) {}
    ~Emitter() { m_page.m_end = m_out; }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    // The line whose bytes go out next, from `begin` on.
    void StartLine(const char* begin) { m_copied = begin; }
    // The line's bytes up to `to` that are not out yet go out as they are.
    void FlushTo(const char* to) {
        Put(m_copied, static_cast<std::size_t>(to - m_copied));
        m_copied = to;
    }
    // `text` goes out here, between two bytes of the line.
    void Insert(Text text) { Put(text.data, text.size); }
    // The line's bytes up to `at` that are not out yet go out, then `text`:
    // most marks go before a byte, so both are copied after one look at the room.
    void InsertBefore(const char* at, Text text) {
        const auto size = static_cast<std::size_t>(at - m_copied);
        if (size + text.size > static_cast<std::size_t>(m_stop - m_out)) [[unlikely]] {
            FlushTo(at);
            Insert(text);
            return;
        }
        CopyPadded(m_out, m_copied, size);
        CopyPadded(m_out + size, text.data, text.size);
        m_out += size + text.size;
        m_copied = at;
    }
    // The bytes [from, to) go out as `text` instead.
    void Replace(const char* from, const char* to, Text text) {
        InsertBefore(from, text);
        m_copied = to;
    }

private:
    void Put(const char* from, std::size_t size) {
        if (size > static_cast<std::size_t>(m_stop - m_out)) [[unlikely]] {
            m_out = m_page.PutWhereItFits(m_out, from, size);
            return;
        }
        CopyPadded(m_out, from, size);
        m_out += size;
    }

    PageBuffer& m_page;
    char* m_out;                     // where the next byte goes
    char* const m_stop;              // a copy must end before this
    const char* m_copied = nullptr;  // the line's first byte not out yet
};
