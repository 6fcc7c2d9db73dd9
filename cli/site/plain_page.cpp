#include "cli/site/plain_page.h"

#include <algorithm>
#include <memory>
#include <span>
#include <optional>
#include <utility>

#include "cli/convert_page.h"
#include "cli/site/include_links.h"
#include "cli/site/site_pages.h"
#include "cli/utf8.h"
#include "convert/stream_converter.h"
#include "file/line_buffer.h"
#include "file/stdio_file.h"

PlainCode::PlainCode(std::uint64_t lines, std::string_view lineEnd, Link link, Write write)
    : m_lines(lines), m_lineEnd(lineEnd), m_link(std::move(link)), m_write(std::move(write)) {}

// A part keeps its counters to itself, so its first number is set inside it;
// its height is known before it is laid out.
void PlainCode::Open() {
    const std::uint64_t count = m_before < m_lines ? std::min<std::uint64_t>(kPartLines, m_lines - m_before) : 0;
    std::string tag = "<pre class=\"code part\" style=\"contain-intrinsic-size:auto " + std::to_string(count) + "lh\">";
    tag += m_lineEnd;  // a line end right after <pre> is not shown
    tag += "<code style=\"counter-reset:line " + std::to_string(m_before) + "\">";
    m_write(tag);
    m_open = true;
}

void PlainCode::WriteHeld(std::size_t size) {
    std::string text = m_held.substr(0, size);
    m_held.erase(0, size);
    m_link(text);
    m_write(text);
}

void PlainCode::Add(std::string_view bytes) {
    while (!bytes.empty()) {
        if (!m_open) Open();
        // The rest of a line too long to be held goes out as it comes.
        if (m_passing) {
            const std::size_t end = bytes.find('\n');
            const std::size_t through = end == std::string_view::npos ? bytes.size() : end + 1;
            m_write(bytes.substr(0, through));
            bytes.remove_prefix(through);
            if (end == std::string_view::npos) return;
            m_passing = false;
            if (++m_inPart == kPartLines) ClosePart();
            continue;
        }
        // Up to the end of the part's last line.
        std::size_t take = 0;
        bool partEnds = false;
        while (take < bytes.size()) {
            const std::size_t end = bytes.find('\n', take);
            if (end == std::string_view::npos) {
                take = bytes.size();
                break;
            }
            take = end + 1;
            if (++m_inPart == kPartLines) {
                partEnds = true;
                break;
            }
        }
        m_held.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (partEnds) {
            WriteHeld(m_held.size());
            ClosePart();
            continue;
        }
        if (m_held.size() < kHeldBytes) continue;
        const std::size_t lineStart = m_held.rfind('\n') + 1;  // npos + 1 is 0
        if (lineStart > 0) WriteHeld(lineStart);
        // Of a line longer than that, no more than its include links look at.
        if (m_held.size() >= kIncludeLineBytes) {
            const std::string rest = m_held.substr(kIncludeLineBytes);
            WriteHeld(kIncludeLineBytes);
            m_write(rest);
            m_held.clear();
            m_passing = true;
        }
    }
}

void PlainCode::ClosePart() {
    m_write("</code></pre>");
    m_open = false;
    m_before += kPartLines;
    m_inPart = 0;
}

void PlainCode::Finish() {
    if (!m_open && m_before == 0) Open();  // a page without lines has its one part
    if (!m_open) return;
    WriteHeld(m_held.size());
    m_write("</code></pre>");
    m_open = false;
}

void WriteText(CStdioFile& out, std::string_view text) {
    constexpr std::size_t kBufferedText = 4096;
    if (text.size() > kBufferedText) out.Write(text);
    else out.WriteString(text);
}

namespace {

// What the first read tells.
struct FirstRead {
    std::size_t lines = 0;
    bool utf8 = false;
    ContentHash hash{};
};

// The lines of the bytes that the converter is given, counted as they come:
// they are the line buffer's stream (up to a Ctrl-Z), each line ends at its
// LF and the last one at the stream's end. They are UTF-8 as the converter's
// lines are: it changes no byte of 0x80 or more, and puts ASCII only where
// ASCII bytes were.
class LineCount {
public:
    void Add(std::string_view bytes) {
        while (!bytes.empty() && !m_ended) {
            const std::span<char> room = m_stream.Room();
            const std::size_t size = std::min(bytes.size(), room.size());
            bytes.copy(room.data(), size);
            bytes.remove_prefix(size);
            m_stream.Commit(size);
            const std::string_view taken(m_stream.data(), m_stream.heldTo());
            m_lineEnds += static_cast<std::size_t>(std::count(taken.begin(), taken.end(), '\n'));
            if (!taken.empty()) m_last = taken.back();
            m_utf8.Add(taken);
            m_ended = m_stream.ended();
            m_stream.Reset();
        }
    }
    std::size_t Lines() const { return m_lineEnds + (m_last != '\n'); }
    bool Utf8() const { return m_utf8.Valid(); }

private:
    LineBuffer m_stream;
    Utf8Check m_utf8;
    std::size_t m_lineEnds = 0;
    char m_last = '\n';  // of the stream so far
    bool m_ended = false;
};

FirstRead ReadFirst(CStdioFile& in, const PlainPage& page) {
    ContentHasher hasher;
    if (!page.encoding.empty()) {
        // Transcoded, the lines are those of the converter's UTF-8, whatever bytes they are.
        StreamConverter converter(page.style, page.keywords, [](std::string_view) {});
        FeedSource(in, converter, page.encoding, &hasher, page.size);
        converter.Finish();
        return {converter.Lines(), true, hasher.Digest()};
    }
    SourceReads read(in, &hasher, page.size);
    LineCount count;
    thread_local const std::unique_ptr<char[]> t_piece = std::make_unique_for_overwrite<char[]>(LineBuffer::kChunk);
    while (const std::size_t got = read(t_piece.get(), LineBuffer::kChunk)) count.Add({t_piece.get(), got});
    return {count.Lines(), count.Utf8(), hasher.Digest()};
}

}  // namespace

std::size_t WritePlainPage(CStdioFile& in, const std::function<void()>& readAgain, const PlainPage& page, CStdioFile& out,
                           ContentHasher* hasher) {
    const FirstRead first = ReadFirst(in, page);
    readAgain();
    out.WriteString(page.head(first.lines, first.utf8));
    // The lines go out from the converter's buffer; the mark-up around them is buffered.
    PlainCode code(first.lines, page.style.lineEnd, page.link, [&out](std::string_view text) { WriteText(out, text); });
    StreamConverter converter(page.style, page.keywords, [&code](std::string_view bytes) { code.Add(bytes); });
    if (page.uses) converter.LinkWords(*page.uses);
    std::optional<ContentHasher> own;
    ContentHasher& second = hasher ? *hasher : own.emplace();
    FeedSource(in, converter, page.encoding, &second, page.size);
    converter.Finish();
    code.Finish();
    if (converter.Lines() != first.lines || second.Digest() != first.hash) throw SourceChanged();
    out.WriteString(SourcePageFoot(page.style.lineEnd));
    return first.lines;
}
