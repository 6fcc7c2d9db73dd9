#pragma once
// The line coloring: a source line becomes its line of the page in one walk.
// Every "<" becomes "&lt;" and every "&" "&amp;", every tab 1 to 4 spaces up
// to the next multiple of 4 columns of the escaped text, and mark-up goes
// between the bytes: keywords blue, comments green, string literals bold,
// the lines of a grey region grey. To the coloring the escaped text is what
// it sees: the letters of "&lt;" and "&amp;" make the words "lt" and "amp".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/byte_blocks.h"
#include "convert/document_style.h"
#include "convert/emitter.h"
#include "convert/line_number.h"
#include "convert/word_links.h"

class KeywordSet;
class LineBuffer;

// The end of a raw string: ")", its delimiter (at most 16 bytes), "\"".
struct RawStringEnd {
    static constexpr std::size_t kMaxDelimiter = 16;
    char bytes[kMaxDelimiter + 2] = {};
    std::uint8_t size = 0;  // 0: no raw string is open

    std::string_view view() const { return {bytes, size}; }
    bool operator==(const RawStringEnd& other) const { return view() == other.view(); }
};

// How far the compiler's rules look along a line for a directive's name
// after its "#" and for a header name's end: blanks or a name longer than
// this make none (no file has so long a name), so that a line goes out in
// pieces of bounded size.
inline constexpr std::size_t kDirectiveLookahead = 4096;

// The flags one line leaves for the next, all 0 at the start of a file.
struct ColorFlags {
    std::int32_t bInString = 0;
    std::int32_t bInBlockComment = 0;
    std::int32_t bInGreyRegion = 0;
    // The compiler's rules only; under the dialog's they stay as they start.
    std::int32_t bInLineComment = 0;  // the line before ended a line comment with a backslash
    char closingQuote = '"';          // of the open string or character literal

    bool operator==(const ColorFlags&) const = default;
};

// What one line leaves open for the next. The walk keeps the flags in
// registers, and the raw string's end, which it seldom needs, where it is.
struct ColorState : ColorFlags {
    RawStringEnd rawString{};  // of the open raw string (the compiler's rules)

    bool operator==(const ColorState&) const = default;
};

// Colors the lines of one page, in order, by `rules`, marking the words of
// `keywords`, which must outlive it; with `numbers`, each line starts with
// its number.
class LineColorer {
public:
    LineColorer(const Markup& markup, const KeywordSet& keywords, PageBuffer& page,
                const std::optional<LineNumbers>& numbers = std::nullopt, Rules rules = Rules::dialog);

    // Writes the page's line for each complete line that `lines` holds,
    // each followed by `lineEnd`; with `last`, then the bytes after the last
    // line end as the last line. Without `last`, a line not ended yet of
    // LineBuffer::kChunk bytes or more is colored as far as it can be and
    // taken from `lines`, so that no line is ever held whole.
    void ColorLines(LineBuffer& lines, Text lineEnd, bool last);
    // Writes the page's line for `line` alone, without a line end. `line`
    // must have LineBuffer::kSlack readable bytes after it.
    void ColorLine(std::string_view line);

    ColorState state;
    std::size_t linesColored = 0;
    WordLinks* links = nullptr;  // none: words that are no keyword stay plain

private:
    // kMayLink: `links` may be set. A link hands the walk to a call, which
    // keeps the walk's values in memory; so the walk of whole lines is also
    // made without it, for the pages that have no links.
    template <bool kCompilerRules, bool kMayLink = true>
    class LineWalk;
    template <bool kCompilerRules, bool kMayLink>
    void Walk(LineBuffer& lines, Text lineEnd, bool last);

    template <bool kCompilerRules>
    void ColorAll(LineBuffer& lines, Text lineEnd, bool last);
    template <bool kCompilerRules>
    [[gnu::noinline]] void ColorRest(LineBuffer& lines, Text lineEnd, bool last);
    template <bool kCompilerRules>
    [[gnu::noinline]] void ColorOpenLine(LineBuffer& lines);
    std::size_t Colorable(std::string_view open) const;

    struct Texts {
        Text keywordOpen, keywordClose, lineCommentOpen, blockCommentOpen, commentClose;
        Text stringOpen, stringClose, greyOpen, greyClose;
        // "<" and "&", as they come out in a comment or string, and elsewhere
        // (where "lt" and "amp" may be keywords).
        Text lessThan, ampersand, lessThanInCode, ampersandInCode;
    };
    // What the pieces of a line colored so far leave for its next piece.
    struct OpenLine {
        bool begun = false;
        bool greyFontOpen = false;
        bool inLineComment = false;  // after the second slash of a line comment
        bool inLongWord = false;  // the next piece starts inside a word too long to be a keyword
        bool pairs = false;       // the last byte may pair with the next
        bool blank = false;       // the line so far is blanks
        bool inNumber = false;    // the next piece may go on with a number (the compiler's rules)
        bool headerNext = false;  // a header name may start the next piece (the compiler's rules)
        std::size_t column = 0;   // bytes of the page's line so far, tabs and escapes counted as shown
        char commentHead[2] = {}; // the line comment's first bytes, which may mark a grey region
        std::size_t commentHeadSize = 0;
        char lineHead[WordLinks::kLineHead] = {};  // with links, the line's first bytes
        std::size_t lineHeadSize = 0;
    };
    // A line's number and its mark-up go out before all else of the line (a
    // comment or string that is open goes on around them), made in a buffer
    // of their own as one text: the walk hands nothing of its own to a call,
    // so that its cursors can stay in registers.
    struct Numbering {
        Text open, middle, close;
        std::size_t width;
        LineNumber number;       // of the last line begun
        std::vector<char> head;  // the last line's number with its mark-up, then kCopyBytes

        Numbering(Text open, Text middle, Text close, std::size_t width);
        Text Next();
    };

    const KeywordSet& m_keywords;
    PageBuffer& m_page;
    TextStore m_store;
    Texts m_texts;
    std::optional<Numbering> m_numbering;
    OpenLine m_open;
    BlockMap m_blocks;
    std::size_t m_relocations = 0;  // of the line buffer the blocks are from
    Rules m_rules;
};

// Replaces `out` with the page's line for `line`, with the default mark-up.
// Updates `state` for the next line.
void ColorLine(std::string_view line, const KeywordSet& keywords, ColorState& state, std::string& out,
               Rules rules = Rules::dialog);
