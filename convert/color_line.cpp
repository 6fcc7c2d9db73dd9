#include "convert/color_line.h"

#include <vector>

#include "convert/byte_blocks.h"
#include "convert/keyword_index.h"
#include "convert/keyword_table.h"
#include "convert/line_cursor.h"
#include "framework/file/line_buffer.h"

namespace {

constexpr int kTabStop = 4;
constexpr char kSpaces[kTabStop + kCopyBytes] = "    ";

bool AnyFlag(const ColorState& state) { return state.bInString | state.bInBlockComment | state.bInGreyRegion; }

// The texts the walk puts out, padded for the emitter.
struct WalkTexts {
    Text keywordOpen, keywordClose, lineCommentOpen, blockCommentOpen, commentClose;
    Text stringOpen, stringClose, greyOpen, greyClose;
    // "<" and "&", as they come out in a comment or string, and elsewhere
    // (where "lt" and "amp" may be keywords).
    Text lessThan, ampersand, lessThanInCode, ampersandInCode;
};

WalkTexts KeepTexts(const Markup& markup, const KeywordIndex& keywords, TextStore& store) {
    const auto keep = [&store](std::string_view text) { return store.Keep(text); };
    const auto inCode = [&](const std::string& word) {
        return keywords.Contains(word) ? "&" + markup.keywordOpen + word + markup.keywordClose + ";" : "&" + word + ";";
    };
    return {keep(markup.keywordOpen),     keep(markup.keywordClose), keep(markup.lineCommentOpen),
            keep(markup.blockCommentOpen), keep(markup.commentClose), keep(markup.stringOpen),
            keep(markup.stringClose),      keep(markup.greyOpen),     keep(markup.greyClose),
            keep("&lt;"),                  keep("&amp;"),             keep(inCode("lt")),
            keep(inCode("amp"))};
}

}  // namespace

class LineColorer::Walk {
public:
    virtual ~Walk() = default;
    virtual void Lines(LineBuffer& lines, Text lineEnd, bool last) = 0;
    virtual void Line(std::string_view line) = 0;

    ColorState state;
};

namespace {

// Each line, walked once from byte to byte that can matter, each handled by
// the rule for its role. The mark-up goes between bytes of the line, before
// the first byte it covers or after the last. Keywords are looked for only
// while no flag is set; a word never holds a byte that sets one, so the
// flags as they stand at its first byte are those it is looked up with.
template <class Blocks>
class BlockWalk final : public LineColorer::Walk {
public:
    BlockWalk(const Markup& markup, Emitter& out)
        : m_keywords(LoadedKeywords()), m_texts(KeepTexts(markup, m_keywords, m_store)), m_out(out), m_cursor(m_blocks) {}

    void Lines(LineBuffer& lines, Text lineEnd, bool last) override {
        if (lines.data() != m_blocks.buffer() || lines.relocations() != m_relocations) m_blocks.Restart();
        m_relocations = lines.relocations();
        m_blocks.Cover<Blocks>(lines.data(), lines.heldFrom(), lines.heldTo());
        std::string_view line;
        while (lines.NextLine(line)) {
            Color(line);
            m_out.Insert(lineEnd);
        }
        if (last && lines.LastLine(line)) {
            Color(line);
            m_out.Insert(lineEnd);
        }
    }

    void Line(std::string_view line) override {
        m_blocks.Restart();
        m_blocks.Cover<Blocks>(line.data(), 0, line.size());
        Color(line);
    }

private:
    void Color(std::string_view line) {
        m_cursor.Start(line);
        m_begin = line.data();
        m_widened = 0;
        m_out.StartLine(m_begin);
        m_greyFontOpen = state.bInGreyRegion != 0;
        if (m_greyFontOpen) m_out.Insert(m_texts.greyOpen);
        if (Code()) {
            LineComment();
        } else {
            m_out.FlushTo(m_cursor.End());
        }
        if (m_greyFontOpen) m_out.Insert(m_texts.greyClose);
    }

    // The line up to its end, or up to the second slash of a line comment (true).
    bool Code() {
        while (m_cursor.Forward(AnyFlag(state) ? Stops::marking : Stops::everything)) {
            if (m_cursor.OnWord()) {
                Word();
                continue;
            }
            switch (m_cursor.Current()) {
            case '/':
                if (state.bInString) break;
                if (m_cursor.Match('*', '/')) {
                    CloseBlockComment();
                } else if (m_cursor.Match('/', '/')) {
                    return true;
                }
                break;
            case '*':
                if (!state.bInString && m_cursor.Match('/', '*')) OpenBlockComment();
                break;
            case '"':
                if (!m_cursor.Match('\\', '"')) Quote();
                break;
            case '\\':
                if (m_cursor.Match('\\', '\\')) m_cursor.Spend();  // a doubled backslash escapes nothing
                break;
            default:  // "<", "&", tab
                Escape(!AnyFlag(state));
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
        state.bInBlockComment = 1;
    }

    void CloseBlockComment() {
        m_out.FlushTo(m_cursor.At() + 1);
        m_out.Insert(m_texts.commentClose);
        state.bInBlockComment = 0;
        m_cursor.Spend();  // "*//" starts no line comment
    }

    void Quote() {
        if (state.bInString) {
            m_out.FlushTo(m_cursor.At() + 1);
            m_out.Insert(m_texts.stringClose);
        } else {
            m_out.FlushTo(m_cursor.At());
            m_out.Insert(m_texts.stringOpen);
        }
        state.bInString ^= 1;
    }

    void Word() {
        const char* const begin = m_cursor.At();
        const char* const end = m_cursor.SkipWord();
        if (!m_keywords.Contains(std::string_view(begin, static_cast<std::size_t>(end - begin)))) return;
        m_out.FlushTo(begin);
        m_out.Insert(m_texts.keywordOpen);
        m_out.FlushTo(end);
        m_out.Insert(m_texts.keywordClose);
    }

    // From the second slash to the end of the line, where only escapes
    // happen. A comment that starts with "{{" or "}}" starts or ends a grey
    // region; the end closes the grey of its own line at once.
    void LineComment() {
        const char* const text = m_cursor.At() + 1;
        const std::string_view rest(text, static_cast<std::size_t>(m_cursor.End() - text));
        m_out.FlushTo(m_cursor.At() - 1);
        m_out.Insert(m_texts.lineCommentOpen);
        while (m_cursor.Forward(Stops::escaped)) Escape(false);
        m_out.FlushTo(m_cursor.End());
        m_out.Insert(m_texts.commentClose);
        if (rest.starts_with("{{")) {
            state.bInGreyRegion = 1;
        } else if (rest.starts_with("}}")) {
            if (m_greyFontOpen) m_out.Insert(m_texts.greyClose);
            m_greyFontOpen = false;
            state.bInGreyRegion = 0;
        }
    }

    const KeywordIndex& m_keywords;
    TextStore m_store;
    const WalkTexts m_texts;
    Emitter& m_out;
    BlockMap m_blocks;
    std::size_t m_relocations = 0;  // of the line buffer the blocks are from
    LineCursor m_cursor;
    const char* m_begin = nullptr;  // of the line
    std::size_t m_widened = 0;      // bytes the escapes so far added to the line
    bool m_greyFontOpen = false;
};

}  // namespace

LineColorer::LineColorer(const Markup& markup, Emitter& out) {
#if defined(__SSE2__)
    m_walk = std::make_unique<BlockWalk<Sse2Blocks>>(markup, out);
#elif defined(__i386__)
    if (HasSse2()) {
        m_walk = std::make_unique<BlockWalk<Sse2Blocks>>(markup, out);
    } else {
        m_walk = std::make_unique<BlockWalk<PortableBlocks>>(markup, out);
    }
#else
    m_walk = std::make_unique<BlockWalk<PortableBlocks>>(markup, out);
#endif
}

LineColorer::~LineColorer() = default;

void LineColorer::ColorLines(LineBuffer& lines, Text lineEnd, bool last) { m_walk->Lines(lines, lineEnd, last); }

void LineColorer::ColorLine(std::string_view line) { m_walk->Line(line); }

ColorState& LineColorer::state() { return m_walk->state; }

void ColorLine(std::string_view line, ColorState& state, std::string& out) {
    // The slack holds bytes of every role, as the next line would.
    std::string padded(line);
    for (std::size_t i = 0; i < LineBuffer::kSlack; ++i) padded += "a*/\"\\<&\t"[i % 8];
    std::vector<char> buffer(256);
    out.clear();
    Emitter emitter(buffer, [&out](std::string_view bytes) { out += bytes; });
    LineColorer colorer(Markup(), emitter);
    colorer.state() = state;
    colorer.ColorLine(std::string_view(padded.data(), line.size()));
    emitter.Drain();
    state = colorer.state();
}
