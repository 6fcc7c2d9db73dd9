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

}  // namespace

// One line, walked once from byte to byte that can matter, each handled by
// the rule for its role. The mark-up goes between bytes of the line, before
// the first byte it covers or after the last. Keywords are looked for only
// while no flag is set; a word never holds a byte that sets one, so the
// flags as they stand at its first byte are those it is looked up with.
template <class Blocks>
class LineWalk {
public:
    LineWalk(LineColorer& colorer, std::string_view line)
        : m_state(colorer.state), m_texts(colorer.m_texts), m_keywords(colorer.m_keywords), m_out(colorer.m_out),
          m_cursor(line), m_begin(line.data()) {}

    void Run() {
        m_out.StartLine(m_begin);
        m_greyFontOpen = m_state.bInGreyRegion != 0;
        if (m_greyFontOpen) m_out.Insert(m_texts.greyOpen);
        if (Code()) {
            LineComment();
        } else {
            m_out.FlushTo(m_cursor.End());
        }
        if (m_greyFontOpen) m_out.Insert(m_texts.greyClose);
    }

private:
    // The line up to its end, or up to the second slash of a line comment (true).
    bool Code() {
        while (m_cursor.Forward(AnyFlag(m_state) ? Stops::marking : Stops::everything)) {
            switch (m_cursor.Current()) {
            case '<':
            case '&':
            case '\t':
                Escape(!AnyFlag(m_state));
                break;
            case '*':
                if (!m_state.bInString && m_cursor.Match('/', '*')) OpenBlockComment();
                break;
            case '/':
                if (m_state.bInString) break;
                if (m_cursor.Match('*', '/')) {
                    CloseBlockComment();
                } else if (m_cursor.Match('/', '/')) {
                    return true;
                }
                break;
            case '"':
                if (!m_cursor.Match('\\', '"')) Quote();
                break;
            case '\\':
                if (m_cursor.Match('\\', '\\')) m_cursor.Spend();  // a doubled backslash escapes nothing
                break;
            default:
                Word();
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
            m_state.bInGreyRegion = 1;
        } else if (rest.starts_with("}}")) {
            if (m_greyFontOpen) m_out.Insert(m_texts.greyClose);
            m_greyFontOpen = false;
            m_state.bInGreyRegion = 0;
        }
    }

    ColorState& m_state;
    const LineColorer::Texts& m_texts;
    const KeywordIndex& m_keywords;
    Emitter& m_out;
    LineCursor<Blocks> m_cursor;
    const char* const m_begin;
    std::size_t m_widened = 0;  // bytes the escapes so far added to the line
    bool m_greyFontOpen = false;
};

namespace {

template <class Blocks>
void Walk(LineColorer& colorer, std::string_view line) {
    LineWalk<Blocks>(colorer, line).Run();
}

}  // namespace

LineColorer::LineColorer(const Markup& markup, Emitter& out) : m_keywords(LoadedKeywords()), m_out(out) {
    const auto keep = [this](std::string_view text) { return m_store.Keep(text); };
    const auto inCode = [&](const std::string& word) {
        return m_keywords.Contains(word) ? "&" + markup.keywordOpen + word + markup.keywordClose + ";" : "&" + word + ";";
    };
    m_texts = {keep(markup.keywordOpen),     keep(markup.keywordClose), keep(markup.lineCommentOpen),
               keep(markup.blockCommentOpen), keep(markup.commentClose), keep(markup.stringOpen),
               keep(markup.stringClose),      keep(markup.greyOpen),     keep(markup.greyClose),
               keep("&lt;"),                  keep("&amp;"),             keep(inCode("lt")),
               keep(inCode("amp"))};
#if defined(__SSE2__)
    m_color = &Walk<Sse2Blocks>;
#elif defined(__i386__)
    m_color = HasSse2() ? &Walk<Sse2Blocks> : &Walk<PortableBlocks>;
#else
    m_color = &Walk<PortableBlocks>;
#endif
}

void ColorLine(std::string_view line, ColorState& state, std::string& out) {
    // The slack holds bytes of every role, as the next line would.
    std::string padded(line);
    for (std::size_t i = 0; i < LineBuffer::kSlack; ++i) padded += "a*/\"\\<&\t"[i % 8];
    std::vector<char> buffer(256);
    out.clear();
    Emitter emitter(buffer, [&out](std::string_view bytes) { out += bytes; });
    LineColorer colorer(Markup(), emitter);
    colorer.state = state;
    colorer.Color(std::string_view(padded.data(), line.size()));
    emitter.Drain();
    state = colorer.state;
}
