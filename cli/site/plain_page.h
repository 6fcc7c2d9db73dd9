#pragma once
// The page of a source over kPlainPageBytes, shown without colors, written
// as its source is read: memory stays the same however large the source or
// long its lines. The head, which says how many lines there are and
// whether they are UTF-8, comes first: a first read tells those, and a
// second one writes the lines, which must be the same bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cli/content_hash.h"

class CStdioFile;
class KeywordSet;
class WordLinks;
struct DocumentStyle;

// The lines of a page over kPlainPageBytes as they are converted, in any
// pieces, handed on in parts of kPartLines lines, each laid out by the
// browser only when it comes near the screen. They hold no mark-up that goes
// on from one line to the next. `lines`: how many there are, which each
// part's tag says of it. Each line goes to `link` before `write`, with
// others or alone, a line over kIncludeLineBytes only its first that many
// bytes: a part of a line is held no longer.
class PlainCode {
public:
    using Link = std::function<void(std::string& lines)>;
    using Write = std::function<void(std::string_view text)>;
    static constexpr std::size_t kPartLines = 250;

    PlainCode(std::uint64_t lines, std::string_view lineEnd, Link link, Write write);
    void Add(std::string_view bytes);
    // After the last bytes.
    void Finish();

private:
    static constexpr std::size_t kHeldBytes = 256 << 10;  // whole lines linked at once, at most about

    void Open();
    void ClosePart();
    void WriteHeld(std::size_t size);

    const std::uint64_t m_lines;
    const std::string m_lineEnd;
    const Link m_link;
    const Write m_write;
    std::string m_held;           // of the part open: lines not written yet
    std::uint64_t m_before = 0;   // lines before the part open
    std::size_t m_inPart = 0;     // lines of the part open ended so far
    bool m_open = false;          // a part's tag is written and its end is not
    bool m_passing = false;       // the line not ended yet is longer than its links look at
};

// Writes `text` of a page to `out`: a page's lines from their own buffer,
// the mark-up around them buffered.
void WriteText(CStdioFile& out, std::string_view text);

// What makes the page of a source over kPlainPageBytes.
struct PlainPage {
    const DocumentStyle& style;  // of its lines, without mark-up
    const KeywordSet& keywords;
    const std::string& encoding;  // --from's, or none
    std::uint64_t size;           // of the source, as it was opened
    // What comes before the lines, from their number and whether they are UTF-8.
    std::function<std::string(std::size_t lines, bool utf8)> head;
    PlainCode::Link link;  // the include links
    WordLinks* uses;       // asked of each word as the lines are written, or none
};

// Writes the page of `page` to `out` from the source `in`, read twice,
// `readAgain` between the reads (back to its start); every byte of the
// second read goes to `hasher` when there is one. A source that gives other
// bytes the second time, or more than its size, raises SourceChanged.
// Returns its lines.
std::size_t WritePlainPage(CStdioFile& in, const std::function<void()>& readAgain, const PlainPage& page, CStdioFile& out,
                           ContentHasher* hasher);
