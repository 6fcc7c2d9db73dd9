#include "convert/color_line.h"

#include <vector>

#include "convert/keyword_set.h"
#include "convert/line_cursor.h"
#include "file/line_buffer.h"

namespace {

// What the walk reads past a line's end: a block, a copy, a keyword's head.
static_assert(kBlockBytes <= LineBuffer::kSlack && kCopyBytes <= LineBuffer::kSlack &&
              KeywordSet::kPadding <= LineBuffer::kSlack);

constexpr int kTabStop = 4;
constexpr char kSpaces[kTabStop + kCopyBytes] = "    ";

bool AnyFlag(const ColorState& state) { return state.bInString | state.bInBlockComment | state.bInGreyRegion; }

}  // namespace

// A run of lines, each walked once from byte to byte that can matter, each
// handled by the rule for its role. The mark-up goes between bytes of the
// line, before the first byte it covers or after the last. Keywords are
// looked for only while no flag is set; a word never holds a byte that sets
// one, so the flags at its first byte are those it is looked up with.
//
// The cursors and the flags are the walk's own for the run, so that they can
// stay in registers while the page's bytes are stored.
class LineColorer::LineWalk {
public:
    explicit LineWalk(LineColorer& colorer)
        : m_colorer(colorer), m_open(colorer.m_open), m_texts(colorer.m_texts), m_keywords(colorer.m_keywords),
          m_numbering(colorer.m_numbering ? &*colorer.m_numbering : nullptr), m_state(colorer.state),
          m_out(colorer.m_page), m_cursor(colorer.m_blocks) {}
    ~LineWalk() { m_colorer.state = m_state; }
    LineWalk(const LineWalk&) = delete;
    LineWalk& operator=(const LineWalk&) = delete;

    // A line, or the last piece of one, followed by `lineEnd`.
    void Color(std::string_view line, Text lineEnd) {
        Begin(line);
        if (Code()) {
            const char* const text = OpenLineComment();
            CommentText();
            m_out.FlushTo(m_cursor.End());
            CloseLineComment(std::string_view(text, static_cast<std::size_t>(m_cursor.End() - text)));
        } else {
            m_out.FlushTo(m_cursor.End());
        }
        EndLine(lineEnd);
    }

    // A piece of a line that goes on with the next bytes, which must not end
    // inside a word that may be a keyword, nor before the LF of a CR LF.
    // Returns how many of its bytes are colored: all but a last slash that
    // may open a comment with the next byte, whose mark-up goes before it.
    std::size_t ColorPiece(std::string_view piece) {
        WalkPiece(piece);
        const bool slashMayPair =
            !m_open.inLineComment && !m_state.bInString && piece.back() == '/' && m_cursor.EndPairs();
        const std::size_t colored = piece.size() - slashMayPair;
        m_out.FlushTo(piece.data() + colored);
        m_open.begun = true;
        m_open.greyFontOpen = m_greyFontOpen;
        m_open.inLongWord = colored > 0 && IsWordByte(static_cast<unsigned char>(piece[colored - 1]));
        m_open.pairs = !slashMayPair && m_cursor.EndPairs();
        m_open.column = colored + m_widened;
        return colored;
    }

    // The rest of a line whose start went out in pieces, followed by `lineEnd`.
    void ColorLastPiece(std::string_view rest, Text lineEnd) {
        WalkPiece(rest);
        m_out.FlushTo(m_cursor.End());
        if (m_open.inLineComment) CloseLineComment(std::string_view(m_open.commentHead, m_open.commentHeadSize));
        EndLine(lineEnd);
        m_open.begun = false;
    }

private:
    // The bytes of a piece, from the line's start or from where its last
    // piece ended, up to the last byte that needs more than a copy.
    void WalkPiece(std::string_view piece) {
        if (m_open.begun) {
            Resume(piece);
        } else {
            Begin(piece);
            m_open.inLineComment = false;
            m_open.commentHeadSize = 0;
        }
        if (m_open.inLineComment) {
            TakeCommentHead(m_begin);
        } else if (Code()) {
            TakeCommentHead(OpenLineComment());
            m_open.inLineComment = true;
        } else {
            return;
        }
        CommentText();
    }

    void Begin(std::string_view line) {
        ++m_colorer.linesColored;
        m_begin = line.data();
        m_out.StartLine(m_begin);
        m_cursor.Start(line);
        m_widened = 0;
        if (m_numbering) Number();
        m_greyFontOpen = m_state.bInGreyRegion != 0;
        if (m_greyFontOpen) m_out.Insert(m_texts.greyOpen);
    }

    void Resume(std::string_view piece) {
        m_begin = piece.data();
        m_out.StartLine(m_begin);
        m_cursor.Start(piece, m_open.pairs);
        m_widened = m_open.column;
        m_greyFontOpen = m_open.greyFontOpen;
        if (m_open.inLongWord && !m_open.inLineComment && !piece.empty() &&
            IsWordByte(static_cast<unsigned char>(piece.front()))) {
            m_cursor.Forward(Stops::everything);
            m_cursor.SkipWord();
        }
    }

    void EndLine(Text lineEnd) {
        if (m_greyFontOpen) m_out.Insert(m_texts.greyClose);
        m_out.Insert(lineEnd);
    }

    // The line's number before all else of it; a comment or string that is
    // open goes on around it.
    void Number() {
        m_numbering->number.Next();
        m_out.Insert(m_numbering->open);
        m_out.Insert(m_numbering->number.Digits());
        m_out.Insert(m_numbering->middle);
        m_out.Insert(m_numbering->number.Padded(m_numbering->width));
        m_out.Insert(m_numbering->close);
    }

    // The line up to its end, or up to the second slash of a line comment (true).
    bool Code() {
        while (m_cursor.Forward(AnyFlag(m_state) ? Stops::marking : Stops::everything)) {
            if (m_cursor.OnWord()) {
                Word();
                continue;
            }
            switch (m_cursor.Current()) {
            case '/':
                if (m_state.bInString) break;
                if (m_cursor.Match('*', '/')) {
                    CloseBlockComment();
                } else if (m_cursor.Match('/', '/')) {
                    return true;
                }
                break;
            case '*':
                if (!m_state.bInString && m_cursor.Match('/', '*')) OpenBlockComment();
                break;
            case '"':
                if (!m_cursor.Match('\\', '"')) Quote();
                break;
            case '\\':
                if (m_cursor.Match('\\', '\\')) m_cursor.Spend();  // a doubled backslash escapes nothing
                break;
            default:  // "<", "&", tab
                Escape(!AnyFlag(m_state));
            }
        }
        return false;
    }

    // "<", "&" or a tab, which the page shows longer; a tab reaches the next
    // stop of the columns counted so far.
    void Escape(bool inCode) {
        const char* const at = m_cursor.At();
        Text shown;
        std::size_t width;
        if (*at == '\t') {
            width = kTabStop - (static_cast<std::size_t>(at - m_begin) + m_widened) % kTabStop;
            shown = {kSpaces, width};
        } else {
            const bool less = *at == '<';
            width = (less ? m_texts.lessThan : m_texts.ampersand).size;
            shown = inCode ? (less ? m_texts.lessThanInCode : m_texts.ampersandInCode)
                           : (less ? m_texts.lessThan : m_texts.ampersand);
        }
        m_widened += width - 1;
        m_out.Replace(at, shown);
    }

    void OpenBlockComment() {
        m_out.FlushTo(m_cursor.At() - 1);
        m_out.Insert(m_texts.blockCommentOpen);
        m_state.bInBlockComment = 1;
    }

    void CloseBlockComment() {
        m_out.FlushTo(m_cursor.At() + 1);
        m_out.Insert(m_texts.commentClose);
        m_state.bInBlockComment = 0;
        m_cursor.Spend();  // "*//" starts no line comment
    }

    void Quote() {
        if (m_state.bInString) {
            m_out.FlushTo(m_cursor.At() + 1);
            m_out.Insert(m_texts.stringClose);
        } else {
            m_out.FlushTo(m_cursor.At());
            m_out.Insert(m_texts.stringOpen);
        }
        m_state.bInString ^= 1;
    }

    void Word() {
        const char* const begin = m_cursor.At();
        const char* const end = m_cursor.SkipWord();
        if (!m_keywords.ContainsPadded(std::string_view(begin, static_cast<std::size_t>(end - begin)))) return;
        m_out.FlushTo(begin);
        m_out.Insert(m_texts.keywordOpen);
        m_out.FlushTo(end);
        m_out.Insert(m_texts.keywordClose);
    }

    // At the second slash of a line comment: the comment's text starts after it.
    const char* OpenLineComment() {
        m_out.FlushTo(m_cursor.At() - 1);
        m_out.Insert(m_texts.lineCommentOpen);
        return m_cursor.At() + 1;
    }

    // To the end of the line, only escapes happen in a line comment.
    void CommentText() {
        while (m_cursor.Forward(Stops::escaped)) Escape(false);
    }

    // The comment's first bytes, which may mark a grey region, as far as this piece has them.
    void TakeCommentHead(const char* text) {
        while (m_open.commentHeadSize < sizeof m_open.commentHead && text < m_cursor.End())
            m_open.commentHead[m_open.commentHeadSize++] = *text++;
    }

    // A comment whose text starts with "{{" or "}}" starts or ends a grey
    // region; the end closes the grey of its own line at once.
    void CloseLineComment(std::string_view text) {
        m_out.Insert(m_texts.commentClose);
        if (text.starts_with("{{")) {
            m_state.bInGreyRegion = 1;
        } else if (text.starts_with("}}")) {
            if (m_greyFontOpen) m_out.Insert(m_texts.greyClose);
            m_greyFontOpen = false;
            m_state.bInGreyRegion = 0;
        }
    }

    LineColorer& m_colorer;
    LineColorer::OpenLine& m_open;
    const Texts& m_texts;
    const KeywordSet& m_keywords;
    Numbering* const m_numbering;  // none: lines are not numbered
    ColorState m_state;
    Emitter m_out;
    LineCursor m_cursor;
    const char* m_begin = nullptr;  // of the line
    std::size_t m_widened = 0;      // bytes the escapes so far added to the line
    bool m_greyFontOpen = false;
};

LineColorer::LineColorer(const Markup& markup, const KeywordSet& keywords, PageBuffer& page,
                         const std::optional<LineNumbers>& numbers)
    : m_keywords(keywords), m_page(page) {
    const auto keep = [this](std::string_view text) { return m_store.Keep(text); };
    const auto inCode = [&](const std::string& word) {
        return m_keywords.Contains(word) ? "&" + markup.keywordOpen + word + markup.keywordClose + ";" : "&" + word + ";";
    };
    m_texts = {keep(markup.keywordOpen),     keep(markup.keywordClose), keep(markup.lineCommentOpen),
               keep(markup.blockCommentOpen), keep(markup.commentClose), keep(markup.stringOpen),
               keep(markup.stringClose),      keep(markup.greyOpen),     keep(markup.greyClose),
               keep("&lt;"),                  keep("&amp;"),             keep(inCode("lt")),
               keep(inCode("amp"))};
    if (numbers)
        m_numbering = Numbering{keep(numbers->open), keep(numbers->middle), keep(numbers->close), numbers->width, {}};
}

// The walk of whole lines stays apart from the walks of pieces, so that its
// cursors and flags are never in memory that another function sees.
[[gnu::flatten]] void LineColorer::ColorLines(LineBuffer& lines, Text lineEnd, bool last) {
    if (lines.heldFrom() == lines.heldTo() && !(last && m_open.begun)) return;  // no line, perhaps not even a buffer
    if (lines.data() != m_blocks.buffer() || lines.relocations() != m_relocations) m_blocks.Restart();
    m_relocations = lines.relocations();
    m_blocks.Cover(lines.data(), lines.heldFrom(), lines.heldTo());
    if (m_open.begun) ColorRest(lines, lineEnd, last);
    {
        LineWalk walk(*this);
        lines.ForEachLine([&walk, lineEnd](std::string_view line) { walk.Color(line, lineEnd); });
        std::string_view line;
        if (last && lines.LastLine(line)) walk.Color(line, lineEnd);
    }
    if (!last) ColorOpenLine(lines);
}

// Once its end has come, the rest of a line that went out in pieces.
void LineColorer::ColorRest(LineBuffer& lines, Text lineEnd, bool last) {
    std::string_view line;
    if (!lines.NextLine(line)) {
        if (!last) return;
        if (!lines.LastLine(line)) line = {lines.data() + lines.heldTo(), 0};
    }
    LineWalk(*this).ColorLastPiece(line, lineEnd);
}

// A line not ended yet that fills a read goes out as far as it can.
void LineColorer::ColorOpenLine(LineBuffer& lines) {
    const std::string_view open = lines.OpenLine();
    if (open.size() < LineBuffer::kChunk) return;
    if (const std::size_t colorable = Colorable(open))
        lines.TakeFromOpenLine(LineWalk(*this).ColorPiece(open.substr(0, colorable)));
}

// Of a line not ended yet, the bytes that can be colored without the rest:
// all but a word at their end that may still be a keyword once whole.
std::size_t LineColorer::Colorable(std::string_view open) const {
    constexpr std::size_t kLongestKeyword = KeywordIndex::kSlotSize - 1;
    std::size_t word = 0;  // bytes of the word at the end, counted up to one more than a keyword has
    while (word < open.size() && word <= kLongestKeyword &&
           IsWordByte(static_cast<unsigned char>(open[open.size() - 1 - word])))
        ++word;
    const bool longWord = word > kLongestKeyword || (word == open.size() && m_open.begun && m_open.inLongWord);
    return longWord ? open.size() : open.size() - word;
}

void LineColorer::ColorLine(std::string_view line) {
    m_blocks.Restart();
    m_blocks.Cover(line.data(), 0, line.size());
    LineWalk(*this).Color(line, Text());
}

void ColorLine(std::string_view line, const KeywordSet& keywords, ColorState& state, std::string& out) {
    // The slack holds bytes of every role, as the next line would.
    std::string padded(line);
    for (std::size_t i = 0; i < LineBuffer::kSlack; ++i) padded += "a*/\"\\<&\t"[i % 8];
    std::vector<char> buffer(256);
    out.clear();
    PageBuffer page(buffer, [&out](std::string_view bytes) { out += bytes; });
    LineColorer colorer(Markup(), keywords, page);
    colorer.state = state;
    colorer.ColorLine(std::string_view(padded.data(), line.size()));
    page.Drain();
    state = colorer.state;
}
