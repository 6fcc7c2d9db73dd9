#include "convert/color_line.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "convert/keyword_set.h"
#include "convert/line_cursor.h"
#include "convert/word_links.h"
#include "file/line_buffer.h"

namespace {

// What the walk reads past a line's end: a block, a copy, a keyword's head, a linked word's.
static_assert(kBlockBytes <= LineBuffer::kSlack && kCopyBytes <= LineBuffer::kSlack &&
              KeywordSet::kPadding <= LineBuffer::kSlack && WordLinks::kPadding <= LineBuffer::kSlack);

constexpr std::size_t kTabStop = 4;
// A walk takes up to this many tabs in a row at one stop.
constexpr std::size_t kTabsAtOnce = 8;
constexpr auto kSpaces = [] {
    std::array<char, kTabStop * kTabsAtOnce + kCopyBytes> spaces{};
    std::fill_n(spaces.begin(), kTabStop * kTabsAtOnce, ' ');
    return spaces;
}();

// How many tabs follow one another from `at` on, up to kTabsAtOnce: as
// many bytes as that can be read there. Without a branch, as an indent's
// tabs come one to a few at a time.
std::size_t TabsFrom(const char* at) {
    static_assert(kTabsAtOnce == sizeof(std::uint64_t));
    std::uint64_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    bytes ^= 0x0909090909090909u;  // a tab becomes a zero byte
    if (bytes == 0) return kTabsAtOnce;
    const int zeroBits = std::endian::native == std::endian::little ? std::countr_zero(bytes) : std::countl_zero(bytes);
    return static_cast<std::size_t>(zeroBits) / 8;
}

bool AnyFlag(const ColorFlags& state) { return state.bInString | state.bInBlockComment | state.bInGreyRegion; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWord(char c) { return IsWordByte(static_cast<unsigned char>(c)); }
// What may follow a word that goes on as a number or is a literal's prefix.
constexpr auto kGoesOn = [] {
    std::array<bool, 256> goesOn{};
    for (const unsigned char c : {'\'', '"', '.', '+', '-'}) goesOn[c] = true;
    return goesOn;
}();
bool MayGoOn(char c) { return kGoesOn[static_cast<unsigned char>(c)]; }

template <std::size_t N>
bool IsOneOf(std::string_view word, const std::string_view (&list)[N]) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// The compiler's rules: the words that are part of the literal after them,
// and the directives whose operand is a header's name.
constexpr std::string_view kLiteralPrefixes[] = {"L", "u", "U", "u8"};
constexpr std::string_view kRawStringPrefixes[] = {"R", "LR", "uR", "UR", "u8R"};
constexpr std::ptrdiff_t kLongestPrefix = 3;
constexpr std::string_view kHeaderDirectives[] = {"include", "include_next", "import", "embed"};

// The end of the preprocessing number that goes on at `at`, whose byte
// before is part of it (a digit first): word bytes and dots, a sign after an
// exponent's "e" or "p", a digit separator "'" before a word byte. So
// "1e+10" and "1'000" are one number each, and the "'" opens no character
// literal; a number holds its whole word.
const char* NumberEnd(const char* at, const char* end) {
    while (at != end) {
        const char c = *at;
        if ((c == '+' || c == '-') && std::string_view("eEpP").find(at[-1]) != std::string_view::npos) {
            ++at;
        } else if (c == '\'' && at + 1 != end && IsWord(at[1])) {
            at += 2;
        } else if (c == '.' || IsWord(c)) {
            ++at;
        } else {
            break;
        }
    }
    return at;
}

// The end of the raw string whose delimiter starts at `at`, after its
// opening quote; none (size 0) when no "(" ends a delimiter the language
// allows, nullopt when the bytes end before that is known.
std::optional<RawStringEnd> RawStringEndAt(const char* at, const char* end) {
    for (std::size_t size = 0; size <= RawStringEnd::kMaxDelimiter && at + size != end; ++size) {
        const unsigned char c = static_cast<unsigned char>(at[size]);
        if (c == '(') {
            RawStringEnd raw;
            raw.bytes[0] = ')';
            std::copy(at, at + size, raw.bytes + 1);
            raw.bytes[size + 1] = '"';
            raw.size = static_cast<std::uint8_t>(size + 2);
            return raw;
        }
        if (c <= ' ' || c >= 0x7F || c == ')' || c == '\\') return RawStringEnd{};
    }
    if (end - at > static_cast<std::ptrdiff_t>(RawStringEnd::kMaxDelimiter)) return RawStringEnd{};
    return std::nullopt;
}

}  // namespace

// A run of lines, each walked once from byte to byte that can matter, each
// handled by the rule for its role. The mark-up goes between bytes of the
// line, before the first byte it covers or after the last. Keywords are
// looked for only while no flag is set; a word never holds a byte that sets
// one, so the flags at its first byte are those it is looked up with.
//
// Each role's rule is one function, the compiler's rules beside the
// dialog's; the choice is made once, for the walk's type.
//
// The cursors and the flags are the walk's own for the run, so that they can
// stay in registers while the page's bytes are stored.
template <bool kCompilerRules, bool kMayLink>
class LineColorer::LineWalk {
public:
    explicit LineWalk(LineColorer& colorer)
        : m_colorer(colorer), m_open(colorer.m_open), m_texts(colorer.m_texts), m_keywords(colorer.m_keywords),
          m_numbering(colorer.m_numbering ? &*colorer.m_numbering : nullptr), m_state(colorer.state),
          m_out(colorer.m_page), m_cursor(colorer.m_blocks), m_rawStrings(colorer.m_rules == Rules::cPlusPlus) {}
    ~LineWalk() { static_cast<ColorFlags&>(m_colorer.state) = m_state; }
    LineWalk(const LineWalk&) = delete;
    LineWalk& operator=(const LineWalk&) = delete;

    // One line, without its line end.
    void Color(std::string_view line, Text lineEnd) {
        StartAt(line, false);
        ColorFrom(line.data(), lineEnd);
    }

    // Lines that each end with their LF: the walk goes on from one to the
    // next, its cursor where the LF left it.
    void ColorEach(std::string_view lines, Text lineEnd) {
        StartAt(lines, true);
        for (const char* line = lines.data(); line != m_cursor.End(); line = m_cursor.At() + 1)
            ColorFrom(line, lineEnd);
    }

    // A line may go out in pieces. A piece goes on with the next bytes, and
    // must not end inside a word that may be a keyword, nor before the LF of
    // a CR LF. Returns how many of its bytes are colored: all but a last
    // slash that may open a comment with the next byte, whose mark-up goes
    // before it, and, under the compiler's rules, the bytes of a token whose
    // meaning the next bytes decide (a directive's name, a header's name, a
    // raw string's start or end, a digit separator), which the next piece
    // takes again. What a number or a header's blanks leave open is carried.
    std::size_t ColorPiece(std::string_view piece) {
        m_goesOn = true;
        WalkPiece(piece);
        const char* const end = m_cursor.End();
        const bool slashMayPair = end != m_begin && !m_open.inLineComment && !m_state.bInString && end[-1] == '/' &&
                                  m_cursor.EndPairs();
        const std::size_t colored = static_cast<std::size_t>(end - slashMayPair - piece.data());
        m_out.FlushTo(piece.data() + colored);
        m_open.greyFontOpen = m_greyFontOpen;
        if (m_colorer.links) KeepLineHead(piece.substr(0, colored));
        if (colored > 0) m_open.inLongWord = IsWord(piece[colored - 1]);
        m_open.inLongWord &= m_open.begun || colored > 0;
        m_open.begun = true;
        m_open.pairs = !slashMayPair && m_cursor.EndPairs();
        m_open.column = colored + m_widened;
        m_open.blank = m_blankBefore && std::all_of(piece.data(), piece.data() + colored, IsBlank);
        m_open.inNumber = kCompilerRules && m_numberOpen;
        m_open.headerNext = kCompilerRules && m_headerFrom == end;
        return colored;
    }

    // The rest of a line whose start went out in pieces, followed by `lineEnd`.
    void ColorLastPiece(std::string_view rest, Text lineEnd) {
        WalkPiece(rest);
        if (m_open.inLineComment) {
            m_out.InsertBefore(m_lineEnd, m_texts.commentClose);
            GreyMarker(std::string_view(m_open.commentHead, m_open.commentHeadSize));
            if (kCompilerRules) m_state.bInLineComment = EndsJoined();
        } else if (kCompilerRules) {
            EndStringWithLine();
        }
        EndLine(lineEnd);
        m_open.begun = false;
    }

private:
    void StartAt(std::string_view bytes, bool lineFeedsEnd, bool pairsWithBefore = false) {
        m_cursor.Start(bytes, pairsWithBefore);
        m_lineFeedsEnd = lineFeedsEnd;
    }

    // The line from `line` on, up to its LF or the cursor's end.
    void ColorFrom(const char* line, Text lineEnd) {
        Begin(line);
        if (kCompilerRules && m_state.bInLineComment) {
            m_out.Insert(m_texts.lineCommentOpen);
            CommentText();
        } else if (Code()) {
            LineComment();
        } else if (kCompilerRules) {
            EndStringWithLine();
        }
        EndLine(lineEnd);
    }

    void Begin(const char* line) {
        ++m_colorer.linesColored;
        m_begin = line;
        m_widened = 0;
        m_blankBefore = true;
        m_bytesBefore = false;
        m_out.StartLine(m_begin);
        if (m_numbering) m_out.Insert(m_numbering->Next());
        m_greyFontOpen = m_state.bInGreyRegion != 0;
        if (m_greyFontOpen) m_out.Insert(m_texts.greyOpen);
    }

    // The line's bytes up to its end go out, and the line end.
    void EndLine(Text lineEnd) {
        if (m_greyFontOpen) m_out.InsertBefore(m_lineEnd, m_texts.greyClose);
        m_out.InsertBefore(m_lineEnd, lineEnd);
    }

    // The bytes of a piece, from the line's start or from where its last
    // piece ended, up to the last byte that needs more than a copy.
    void WalkPiece(std::string_view piece) {
        if (m_open.begun) {
            Resume(piece);
        } else {
            StartAt(piece, false);
            Begin(piece.data());
            m_open.inLineComment = false;
            m_open.commentHeadSize = 0;
            m_open.lineHeadSize = 0;
            if (kCompilerRules && m_state.bInLineComment) {
                m_out.Insert(m_texts.lineCommentOpen);
                m_open.inLineComment = true;
                m_open.commentHeadSize = sizeof m_open.commentHead;  // a comment carried on marks no region
                std::fill(std::begin(m_open.commentHead), std::end(m_open.commentHead), '\0');
            }
        }
        if (m_open.inLineComment) {
            TakeCommentHead(m_begin);
        } else if (Code()) {
            TakeCommentHead(OpenLineComment());
            m_open.inLineComment = true;
        } else {
            return;
        }
        EscapeComment();
    }

    void Resume(std::string_view piece) {
        StartAt(piece, false, m_open.pairs);
        m_begin = piece.data();
        m_widened = m_open.column;
        m_blankBefore = m_open.blank;
        m_bytesBefore = m_open.column != 0;  // every byte shows as a column or more
        m_out.StartLine(m_begin);
        m_greyFontOpen = m_open.greyFontOpen;
        if (kCompilerRules && m_open.inNumber) {
            NumberFrom(m_begin);
        } else if (m_open.inLongWord && !m_open.inLineComment && !m_state.bInString && !m_state.bInBlockComment &&
                   !piece.empty() && IsWord(piece.front())) {  // a string's words are no stops; a raw string goes on from here
            m_cursor.SkipTo(std::find_if_not(piece.data(), m_cursor.End(), IsWord));
        }
        if (kCompilerRules && m_open.headerNext) HeaderName(m_begin);
    }

    // The comment's first bytes, which may mark a grey region, as far as this piece has them.
    void TakeCommentHead(const char* text) {
        while (m_open.commentHeadSize < sizeof m_open.commentHead && text < m_cursor.End())
            m_open.commentHead[m_open.commentHeadSize++] = *text++;
    }

    // The line up to its end, or up to the second slash of a line comment (true).
    bool Code() {
        if (kCompilerRules && RawEnd().size != 0) RawString(m_begin);
        while (m_cursor.Forward(StopsNow())) {
            if (m_cursor.OnWord()) {
                Word();
                continue;
            }
            switch (m_cursor.Current()) {
            case '/':
                if (Slash()) return true;
                break;
            case '*': Star(); break;
            case '"':
            case '\'': Quote(); break;
            case '\\':
                if (m_cursor.Match('\\', '\\')) m_cursor.Spend();  // a doubled backslash escapes nothing
                break;
            case kLineFeed:
                if (!m_lineFeedsEnd) break;  // a byte like any other in a line alone
                EndAtLineFeed();
                return false;
            default:  // "<", "&", tab
                EscapeStop(!AnyFlag(m_state));
            }
        }
        m_lineEnd = m_cursor.End();
        return false;
    }

    // At the LF that ends the line: where the line's bytes end, before its line end.
    void EndAtLineFeed() {
        const std::string_view line = LineBuffer::LineBefore(m_begin, m_cursor.At());
        m_lineEnd = line.data() + line.size();
        m_cursor.Spend();
    }

    // Where the line that holds `at` ends, for the rules that look ahead
    // along it: before its line end, or where the cursor's bytes end.
    const char* LineEndFrom(const char* at) const {
        if (!m_lineFeedsEnd) return m_cursor.End();
        const void* const lf = std::memchr(at, kLineFeed, static_cast<std::size_t>(m_cursor.End() - at));
        if (lf == nullptr) return m_cursor.End();
        const std::string_view line = LineBuffer::LineBefore(m_begin, static_cast<const char*>(lf));
        return line.data() + line.size();
    }

    // Words matter where keywords may be; under the compiler's rules in a
    // grey region too, where names, numbers and literals still begin.
    Stops StopsNow() const {
        if constexpr (kCompilerRules) return m_state.bInString | m_state.bInBlockComment ? Stops::marking : Stops::everything;
        return AnyFlag(m_state) ? Stops::marking : Stops::everything;
    }

    // "<", "&" or a tab at `at`, which the page shows longer; a tab reaches
    // the next stop of the columns counted so far.
    void Escape(const char* at, bool inCode) {
        if (*at == '\t') return Tabs(at, 1);
        const bool less = *at == '<';
        const Text shown = inCode ? (less ? m_texts.lessThanInCode : m_texts.ampersandInCode)
                                  : (less ? m_texts.lessThan : m_texts.ampersand);
        m_widened += (less ? m_texts.lessThan : m_texts.ampersand).size - 1;
        m_out.Replace(at, at + 1, shown);
    }

    // The same at the walk's stop, where the tabs that follow a tab go out with it.
    void EscapeStop(bool inCode) {
        const char* const at = m_cursor.At();
        if (*at != '\t') return Escape(at, inCode);
        const std::size_t tabs = std::min(TabsFrom(at), static_cast<std::size_t>(m_cursor.End() - at));
        Tabs(at, tabs);
        m_cursor.SkipTo(at + tabs);
    }

    // `tabs` tabs from `at` on, each as the spaces up to the next tab stop.
    void Tabs(const char* at, std::size_t tabs) {
        const std::size_t width = kTabStop * tabs - (static_cast<std::size_t>(at - m_begin) + m_widened) % kTabStop;
        m_widened += width - tabs;
        m_out.Replace(at, at + tabs, {kSpaces.data(), width});
    }

    // What comes out longer in [from, to), as in a comment.
    void EscapeWithin(const char* from, const char* to) {
        m_cursor.ForEachEscaped(from, to, [this](const char* at) { Escape(at, false); });
    }

    // "/": a block comment's end after "*", a line comment's start (true)
    // after "/". The dialog's rules see both inside a block comment too, and
    // end one that never began; the compiler's see a block comment's end only.
    bool Slash() {
        if (m_state.bInString) return false;
        if (m_cursor.Match('*', '/')) {
            if (!kCompilerRules || m_state.bInBlockComment) CloseBlockComment();
            return false;
        }
        return m_cursor.Match('/', '/') && !(kCompilerRules && m_state.bInBlockComment);
    }

    // "*": a block comment's start after "/"; under the compiler's rules not
    // inside one, where block comments do not nest.
    void Star() {
        if (m_state.bInString || (kCompilerRules && m_state.bInBlockComment)) return;
        if (m_cursor.Match('/', '*')) OpenBlockComment();
    }

    void OpenBlockComment() {
        m_out.InsertBefore(m_cursor.At() - 1, m_texts.blockCommentOpen);
        m_state.bInBlockComment = 1;
        if (kCompilerRules) m_cursor.Spend();  // "/*/" ends nothing
    }

    void CloseBlockComment() {
        m_out.InsertBefore(m_cursor.At() + 1, m_texts.commentClose);
        m_state.bInBlockComment = 0;
        m_cursor.Spend();  // "*//" starts no line comment
    }

    // A double quote, or a single one. The dialog's rules know the double
    // quote only, anywhere, unless a backslash escapes it. The compiler's
    // rules open a string or a character literal outside comments, and close
    // it at its own quote that no backslash escapes.
    void Quote() {
        const char quote = m_cursor.Current();
        if constexpr (kCompilerRules) {
            if (m_state.bInBlockComment) return;
            if (!m_state.bInString) return OpenString(m_cursor.At(), quote);
            if (quote == m_state.closingQuote && !m_cursor.Match('\\', quote)) CloseString();
        } else {
            if (quote != '"' || m_cursor.Match('\\', '"')) return;
            if (m_state.bInString) {
                CloseString();
            } else {
                OpenString(m_cursor.At(), quote);
            }
        }
    }

    void OpenString(const char* from, char quote) {
        m_out.InsertBefore(from, m_texts.stringOpen);
        m_state.bInString = 1;
        if (kCompilerRules) m_state.closingQuote = quote;
    }

    void CloseString() {
        m_out.InsertBefore(m_cursor.At() + 1, m_texts.stringClose);
        m_state.bInString = 0;
    }

    // The compiler's rules: a string or character literal ends with its line
    // unless a backslash joins the next line to it; a raw string goes on.
    void EndStringWithLine() {
        if (!m_state.bInString || RawEnd().size != 0 || EndsJoined()) return;
        m_out.InsertBefore(m_lineEnd, m_texts.stringClose);
        m_state.bInString = 0;
    }

    RawStringEnd& RawEnd() { return m_colorer.state.rawString; }

    // The byte before a piece stays readable: it is the line's last when the piece is empty.
    bool EndsJoined() const { return (m_lineEnd != m_begin || m_bytesBefore) && m_lineEnd[-1] == '\\'; }

    // A run of word bytes. Under the compiler's rules a digit starts a
    // number, which is no keyword and may go on past the word; "#" first on
    // its line starts a directive; a prefix is part of the literal after it.
    // Most words are none of these, and are told so by two bytes.
    void Word() {
        const char* const begin = m_cursor.At();
        const char* const end = m_cursor.WordEnd();
        if constexpr (kCompilerRules) {
            // A word at a piece's end may be a number that goes on in the next.
            // One test for the three: most words are none of them.
            if ((*begin == '#') | MayGoOn(*end) | (end == m_cursor.End())) return UnusualWord(begin, end);
        }
        Keyword(begin, end);
    }

    void UnusualWord(const char* begin, const char* end) {
        if (IsDigit(*begin)) return NumberFrom(begin + 1);
        if (*begin == '#' && m_blankBefore && std::all_of(m_begin, begin, IsBlank)) return Directive(begin, end);
        if (end - begin <= kLongestPrefix && end != m_cursor.End() && (*end == '"' || *end == '\'') &&
            PrefixedLiteral(begin, end))
            return;
        Keyword(begin, end);
    }

    // The rest of a number from `from` on. At a piece's end it may go on,
    // and a last "'" may be a digit separator: the next piece takes it again.
    void NumberFrom(const char* from) {
        const char* const end = NumberEnd(from, m_cursor.End());
        if (m_goesOn && (end == m_cursor.End() || (*end == '\'' && end + 1 == m_cursor.End()))) {
            m_numberOpen = true;
            m_cursor.Shorten(end);
        }
        m_cursor.SkipTo(end);
    }

    // A keyword, unless the compiler's rules see a number or a grey region;
    // else, with links, perhaps a link.
    void Keyword(const char* begin, const char* end) {
        if (!m_keywords.ContainsPadded(std::string_view(begin, static_cast<std::size_t>(end - begin)))) {
            if (kMayLink && m_colorer.links) [[unlikely]] Link(begin, end);
            return;
        }
        if (kCompilerRules && (m_state.bInGreyRegion || IsDigit(*begin))) return;
        Around(begin, end, m_texts.keywordOpen, m_texts.keywordClose);
    }

    // Out of the way of the walk: a page without links never comes here.
    [[gnu::noinline]] void Link(const char* begin, const char* end) {
        const auto size = static_cast<std::size_t>(end - begin);
        if ((kCompilerRules && m_state.bInGreyRegion) || size > WordLinks::kLongestWord) return;
        // The line's first bytes: of this piece, or kept from the line's
        // earlier pieces and taken on from this one.
        constexpr std::size_t kHead = WordLinks::kLineHead;
        char joined[kHead];
        const std::size_t kept = m_open.begun ? m_open.lineHeadSize : 0;
        const std::size_t more = std::min(kHead - kept, static_cast<std::size_t>(begin - m_begin));
        std::string_view before(m_begin, more);
        if (kept > 0) {
            std::memcpy(joined, m_open.lineHead, kept);
            std::memcpy(joined + kept, m_begin, more);
            before = {joined, kept + more};
        }
        Text open, close;
        if (m_colorer.links->Link(before, std::string_view(begin, size), m_colorer.linesColored, open, close))
            Around(begin, end, open, close);
    }

    // With links, the first bytes of a line that goes out in pieces, for the words of its later pieces.
    void KeepLineHead(std::string_view colored) {
        const std::size_t more = std::min(WordLinks::kLineHead - m_open.lineHeadSize, colored.size());
        std::memcpy(m_open.lineHead + m_open.lineHeadSize, colored.data(), more);
        m_open.lineHeadSize += more;
    }

    void Around(const char* begin, const char* end, Text open, Text close) {
        m_out.InsertBefore(begin, open);
        m_out.InsertBefore(end, close);
    }

    // "#", first on its line, and the directive's name, which blanks may
    // part from it: "#  define" is the keyword "#define", colored whole. The
    // header's name of an include is one token, where no keyword is.
    void Directive(const char* hash, const char* wordEnd) {
        const char* nameBegin = hash + 1;
        if (wordEnd == nameBegin) {
            const std::size_t room = static_cast<std::size_t>(m_cursor.End() - wordEnd);
            nameBegin = std::find_if_not(wordEnd, wordEnd + std::min(room, kDirectiveLookahead + 1), IsBlank);
            if (nameBegin == m_cursor.End() && m_goesOn && room <= kDirectiveLookahead) return m_cursor.Shorten(hash);
            if (static_cast<std::size_t>(nameBegin - wordEnd) > kDirectiveLookahead) return Keyword(hash, wordEnd);
        }
        const char* const nameEnd = std::find_if_not(nameBegin, m_cursor.End(), IsWord);
        if (nameBegin == nameEnd) return Keyword(hash, wordEnd);
        const std::string_view name(nameBegin, static_cast<std::size_t>(nameEnd - nameBegin));
        const bool keyword = !m_state.bInGreyRegion && IsDirectiveKeyword(name);
        if (keyword) {
            m_out.InsertBefore(hash, m_texts.keywordOpen);
        }
        EscapeWithin(hash + 1, nameBegin);
        if (keyword) {
            m_out.InsertBefore(nameEnd, m_texts.keywordClose);
        }
        m_cursor.SkipTo(nameEnd);
        if (IsOneOf(name, kHeaderDirectives)) HeaderName(nameEnd);
    }

    bool IsDirectiveKeyword(std::string_view name) const {
        char word[KeywordSet::kSlotSize];
        if (name.size() + 1 >= sizeof word) return false;  // longer than any keyword
        word[0] = '#';
        name.copy(word + 1, name.size());
        return m_keywords.Contains(std::string_view(word, name.size() + 1));
    }

    const char* BlanksEnd(const char* from) const { return std::find_if_not(from, m_cursor.End(), IsBlank); }

    // "<stdio.h>" or "\"name.h\"" after an include, when it ends on the line
    // within the lookahead: one token, the quoted one a string as elsewhere.
    void HeaderName(const char* after) {
        const char* const open = BlanksEnd(after);
        if (open == m_cursor.End()) {
            if (m_goesOn) m_headerFrom = open;
            return;
        }
        if (*open != '<' && *open != '"') return;
        const bool quoted = *open == '"';
        const std::size_t room = static_cast<std::size_t>(LineEndFrom(open) - open - 1);
        const void* const found = std::memchr(open + 1, quoted ? '"' : '>', std::min(room, kDirectiveLookahead + 1));
        if (!found) {
            if (m_goesOn && room <= kDirectiveLookahead) {
                m_cursor.Shorten(open);
                m_headerFrom = open;
            }
            return;
        }
        const char* const close = static_cast<const char*>(found);
        EscapeWithin(after, open);
        if (quoted) {
            m_out.InsertBefore(open, m_texts.stringOpen);
        }
        EscapeWithin(open, close);
        if (quoted) {
            m_out.InsertBefore(close + 1, m_texts.stringClose);
        }
        m_cursor.SkipTo(close + 1);
    }

    // A word right before a quote that makes it a literal's prefix: L"",
    // u8'', and, with raw strings, R"x(...)x", which ends only at its own end.
    bool PrefixedLiteral(const char* begin, const char* end) {
        const std::string_view word(begin, static_cast<std::size_t>(end - begin));
        if (*end == '"' && m_rawStrings && IsOneOf(word, kRawStringPrefixes)) {
            const std::optional<RawStringEnd> raw = RawStringEndAt(end + 1, m_cursor.End());
            if (!raw && m_goesOn) {
                m_cursor.Shorten(begin);
                return true;
            }
            if (!raw || raw->size == 0) return false;
            OpenString(begin, '"');
            RawEnd() = *raw;
            RawString(end + 1);  // the delimiter may hold "<" or "&"; its end holds a ")" that it does not
            return true;
        }
        if (!IsOneOf(word, kLiteralPrefixes)) return false;
        OpenString(begin, *end);
        m_cursor.SkipTo(end + 1);
        m_cursor.Spend();
        return true;
    }

    // A raw string from `from` on, up to its end or the line's: nothing in
    // it but what comes out longer is looked at. A piece leaves the bytes
    // that may begin its end to the next.
    void RawString(const char* from) {
        const std::string_view rest(from, static_cast<std::size_t>(LineEndFrom(from) - from));
        const std::string_view end = RawEnd().view();
        const std::size_t found = rest.find(end);
        const char* stop = found == std::string_view::npos ? rest.data() + rest.size() : from + found + end.size();
        if (found == std::string_view::npos && m_goesOn) {
            stop -= std::min(rest.size(), end.size() - 1);
            m_cursor.Shorten(stop);
        }
        EscapeWithin(from, stop);
        if (found != std::string_view::npos) {
            m_out.InsertBefore(stop, m_texts.stringClose);
            m_state.bInString = 0;
            RawEnd() = {};
        }
        if (stop != from || m_goesOn) m_cursor.SkipTo(stop);
    }

    // From the second slash to the end of the line. A comment that starts
    // with "{{" or "}}" starts or ends a grey region; the end closes the grey
    // of its own line at once.
    void LineComment() {
        const char* const text = OpenLineComment();
        CommentText();
        GreyMarker(std::string_view(text, static_cast<std::size_t>(m_lineEnd - text)));
    }

    // At the second slash of a line comment: where the comment's text starts.
    const char* OpenLineComment() {
        m_out.InsertBefore(m_cursor.At() - 1, m_texts.lineCommentOpen);
        return m_cursor.At() + 1;
    }

    void GreyMarker(std::string_view text) {
        if (text.starts_with("{{")) {
            m_state.bInGreyRegion = 1;
        } else if (text.starts_with("}}")) {
            if (m_greyFontOpen) m_out.Insert(m_texts.greyClose);
            m_greyFontOpen = false;
            m_state.bInGreyRegion = 0;
        }
    }

    // The rest of the line as a line comment's text, where only escapes
    // happen. Under the compiler's rules a backslash at its end carries the
    // comment on to the next line.
    void CommentText() {
        EscapeComment();
        m_out.InsertBefore(m_lineEnd, m_texts.commentClose);
        if (kCompilerRules) m_state.bInLineComment = EndsJoined();
    }

    void EscapeComment() {
        while (m_cursor.Forward(Stops::escaped)) {
            if (m_cursor.Current() != kLineFeed) {
                EscapeStop(false);
            } else if (m_lineFeedsEnd) {
                return EndAtLineFeed();
            }
        }
        m_lineEnd = m_cursor.End();
    }

    LineColorer& m_colorer;
    LineColorer::OpenLine& m_open;
    const Texts& m_texts;
    const KeywordSet& m_keywords;
    Numbering* const m_numbering;  // none: lines are not numbered
    ColorFlags m_state;
    Emitter m_out;
    LineCursor m_cursor;
    const bool m_rawStrings;
    const char* m_begin = nullptr;  // of the line, or of its piece
    const char* m_lineEnd = nullptr;  // of the line's bytes, once the walk has come to it
    // The cursor's bytes are lines that each end with their LF; else one
    // line or piece, where an LF is a byte like any other.
    bool m_lineFeedsEnd = false;
    std::size_t m_widened = 0;      // bytes the escapes so far added to the line
    bool m_greyFontOpen = false;
    bool m_blankBefore = true;       // the line before m_begin is blanks
    bool m_bytesBefore = false;      // the line has bytes before m_begin
    // Of a piece: more of the line follows; a number reaches the piece's
    // end; where a header name may start.
    bool m_goesOn = false;
    bool m_numberOpen = false;
    const char* m_headerFrom = nullptr;
};

LineColorer::LineColorer(const Markup& markup, const KeywordSet& keywords, PageBuffer& page,
                         const std::optional<LineNumbers>& numbers, Rules rules)
    : m_keywords(keywords), m_page(page), m_rules(rules) {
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
        m_numbering.emplace(keep(numbers->open), keep(numbers->middle), keep(numbers->close), numbers->width);
}

LineColorer::Numbering::Numbering(Text open, Text middle, Text close, std::size_t width)
    : open(open), middle(middle), close(close), width(width),
      head(open.size + middle.size + close.size + 2 * LineNumber::kMostColumns + kCopyBytes) {}

// Not inline: the walk of every line, numbered or not, is smaller without it.
[[gnu::noinline]] Text LineColorer::Numbering::Next() {
    number.Next();
    char* at = head.data();
    for (const Text part : {open, number.Digits(), middle, number.Padded(width), close}) {
        CopyPadded(at, part.data, part.size);
        at += part.size;
    }
    return {head.data(), static_cast<std::size_t>(at - head.data())};
}

template <bool kCompilerRules, bool kMayLink>
[[gnu::flatten]] void LineColorer::Walk(LineBuffer& lines, Text lineEnd, bool last) {
    LineWalk<kCompilerRules, kMayLink> walk(*this);
    std::string_view line;
    if (lines.TakeLines(line)) walk.ColorEach(line, lineEnd);
    if (last && lines.LastLine(line)) walk.Color(line, lineEnd);
}

// The walk of whole lines stays apart from the walks of pieces, so that its
// cursors and flags are never in memory that another function sees.
void LineColorer::ColorLines(LineBuffer& lines, Text lineEnd, bool last) {
    if (lines.heldFrom() == lines.heldTo() && !(last && m_open.begun)) return;  // no line, perhaps not even a buffer
    if (lines.data() != m_blocks.buffer() || lines.relocations() != m_relocations) m_blocks.Restart();
    m_relocations = lines.relocations();
    m_blocks.Cover(lines.data(), lines.heldFrom(), lines.heldTo());
    if (m_rules == Rules::dialog) {
        ColorAll<false>(lines, lineEnd, last);
    } else {
        ColorAll<true>(lines, lineEnd, last);
    }
}

template <bool kCompilerRules>
void LineColorer::ColorAll(LineBuffer& lines, Text lineEnd, bool last) {
    if (m_open.begun) ColorRest<kCompilerRules>(lines, lineEnd, last);
    if (links) {
        Walk<kCompilerRules, true>(lines, lineEnd, last);
    } else {
        Walk<kCompilerRules, false>(lines, lineEnd, last);
    }
    if (!last) ColorOpenLine<kCompilerRules>(lines);
}

// Once its end has come, the rest of a line that went out in pieces.
template <bool kCompilerRules>
void LineColorer::ColorRest(LineBuffer& lines, Text lineEnd, bool last) {
    std::string_view line;
    if (!lines.NextLine(line)) {
        if (!last) return;
        if (!lines.LastLine(line)) line = {lines.data() + lines.heldTo(), 0};
    }
    LineWalk<kCompilerRules>(*this).ColorLastPiece(line, lineEnd);
}

// A line not ended yet that fills a read goes out as far as it can.
template <bool kCompilerRules>
void LineColorer::ColorOpenLine(LineBuffer& lines) {
    const std::string_view open = lines.OpenLine();
    if (open.size() < LineBuffer::kChunk) return;
    if (const std::size_t colorable = Colorable(open))
        lines.TakeFromOpenLine(LineWalk<kCompilerRules>(*this).ColorPiece(open.substr(0, colorable)));
}

// Of a line not ended yet, the bytes that can be colored without the rest:
// all but a word at their end that may still be a keyword, or with links
// be asked about, once whole.
std::size_t LineColorer::Colorable(std::string_view open) const {
    const std::size_t longest = links ? WordLinks::kLongestWord : KeywordSet::kSlotSize - 1;
    std::size_t word = 0;  // bytes of the word at the end, counted up to one more than a keyword or link has
    while (word < open.size() && word <= longest && IsWord(open[open.size() - 1 - word])) ++word;
    const bool longWord = word > longest || (word == open.size() && m_open.begun && m_open.inLongWord);
    return longWord ? open.size() : open.size() - word;
}

void LineColorer::ColorLine(std::string_view line) {
    m_blocks.Restart();
    m_blocks.Cover(line.data(), 0, line.size());
    if (m_rules == Rules::dialog) {
        LineWalk<false>(*this).Color(line, Text());
    } else {
        LineWalk<true>(*this).Color(line, Text());
    }
}

void ColorLine(std::string_view line, const KeywordSet& keywords, ColorState& state, std::string& out, Rules rules) {
    // The slack holds bytes of every role, as the next line would.
    constexpr std::string_view kEveryRole = "a*/\"\\'<&\t\n";
    std::string padded(line);
    for (std::size_t i = 0; i < LineBuffer::kSlack; ++i) padded += kEveryRole[i % kEveryRole.size()];
    std::vector<char> buffer(256);
    out.clear();
    PageBuffer page(buffer, [&out](std::string_view bytes) { out += bytes; });
    LineColorer colorer(Markup(), keywords, page, std::nullopt, rules);
    colorer.state = state;
    colorer.ColorLine(std::string_view(padded.data(), line.size()));
    page.Drain();
    state = colorer.state;
}
