#include "convert/color_line.h"

#include <array>
#include <bit>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/byte_search.h"
#include "convert/keyword_table.h"
#include "framework/file/stdio_file.h"

namespace {

constexpr std::string_view kKeywordOpen = "<font color=#0000FF>";
constexpr std::string_view kCommentOpen = "<font color=#008000>";
constexpr std::string_view kGreyOpen = "<font color=#707070>";
constexpr std::string_view kFontClose = "</font>";
constexpr std::string_view kBlockCommentStart = "<font color=#008000>/*";
constexpr std::string_view kBlockCommentEnd = "*/</font>";
constexpr std::string_view kStringOpen = "<b>\"";
constexpr std::string_view kStringClose = "</b>";  // after the closing quote

// What a byte can be to the coloring, by its value alone; 0 for every other byte.
enum : unsigned char { kWord = 1, kStar, kSlash, kQuote, kBackslash };

constexpr std::array<unsigned char, 256> MakeClasses() {
    std::array<unsigned char, 256> classes{};  // 0: every other byte
    for (int c = 'a'; c <= 'z'; ++c) classes[c] = kWord;
    for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kWord;
    for (int c = '0'; c <= '9'; ++c) classes[c] = kWord;
    classes['$'] = classes['#'] = classes['_'] = kWord;
    classes['*'] = kStar;
    classes['/'] = kSlash;
    classes['"'] = kQuote;
    classes['\\'] = kBackslash;
    return classes;
}

constexpr std::array<unsigned char, 256> kClasses = MakeClasses();

unsigned char ClassOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// The end of the word that begins at `at`: the first byte from `at` on that
// is no word byte, or `end`.
const char* WordEnd(const char* at, const char* end) {
#if defined(__SSE2__)
    // 16 bytes at a time where the processor has SSE2, classed as the table
    // does. Bytes from 0x80 on compare as negative, so no range takes them.
    const auto inRange = [](__m128i bytes, char low, char high) {
        return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(low - 1))),
                             _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(high + 1)), bytes));
    };
    for (; end - at >= 16; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // Setting bit 5 turns "A" to "Z" into "a" to "z" and no other byte into a letter.
        __m128i word = inRange(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 'z');
        word = _mm_or_si128(word, inRange(bytes, '0', '9'));
        for (const char special : {'$', '#', '_'})
            word = _mm_or_si128(word, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(special)));
        if (const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(word)) & 0xFFFFu)
            return at + std::countr_zero(others);
    }
#endif
    while (at < end && ClassOf(*at) == kWord) ++at;
    return at;
}

bool AnyFlag(const ColorState& state) {
    return state.bInString | state.bInBlockComment | state.bInGreyRegion;
}

// One walk over the line, appending to `out` (a std::string, or the output
// file through StreamOut) and never taking anything back, so that a line can
// go to the file without being held whole. The output is the line with
// mark-up inserted, so bytes are not copied one by one: `copied` marks how
// far the line stands in `out` already, and each piece of mark-up first
// copies the bytes before it. Where the mark-up replaces the byte before the
// current one, that byte is still uncopied and is left out (the slash before
// "*" or "/", the star before "/"), except in "/*/", whose star is the one at
// the end of "<font color=#008000>/*" already appended.
//
// `prev` is the byte before the current one, or 0 where nothing may pair with
// what follows: at the start of the line, after a pair of backslashes and
// after a block comment end. A word is taken whole: no byte inside it can
// start or end anything, and the byte after it always ends it.
template <class Out>
void Color(std::string_view line, ColorState& state, Out& out) {
    bool greyFontOpen = state.bInGreyRegion != 0;
    if (greyFontOpen) out.append(kGreyOpen);

    const char* const end = line.data() + line.size();
    const char* copied = line.data();
    const char* at = line.data();
    char prev = 0;
    const auto copyTo = [&](const char* to) {
        out.append(copied, static_cast<std::size_t>(to - copied));
        copied = to;
    };

    while (at < end) {
        // Bytes that change nothing pass by, and so do words while a flag is
        // set, as none of them can be a keyword then. Without a flag every
        // word is looked up on the way to the next punctuation.
        const char* const passed = at;
        if (AnyFlag(state)) {
            // Inside comments and strings the text between these is long.
            at = FindFirstOf<'*', '/', '"', '\\'>(line.data(), at, end);
        } else {
            for (;;) {
                while (at < end && ClassOf(*at) == 0) ++at;
                if (at == end || ClassOf(*at) != kWord) break;
                const char* const wordEnd = WordEnd(at + 1, end);
                const std::string_view word(at, static_cast<std::size_t>(wordEnd - at));
                if (IsKeyword(word)) {
                    copyTo(at);
                    out.append(kKeywordOpen);
                    out.append(word);
                    out.append(kFontClose);
                    copied = wordEnd;
                }
                at = wordEnd;
            }
        }
        if (at == end) break;
        // The bytes passed over pair with nothing, but the last of them is
        // the byte before the current one ("a*" is no "/*").
        if (at != passed) prev = at[-1];

        const char c = *at;
        switch (ClassOf(c)) {
        case kStar:
            if (prev == '/' && !state.bInString) {
                copyTo(at - 1);
                out.append(kBlockCommentStart);
                copied = at + 1;
                state.bInBlockComment = 1;
            }
            break;
        case kSlash:
            if (prev == '*' && !state.bInString) {
                if (copied == at) {  // "/*/": the star is out already
                    out.append(kBlockCommentEnd.substr(1));
                } else {
                    copyTo(at - 1);
                    out.append(kBlockCommentEnd);
                }
                copied = at + 1;
                state.bInBlockComment = 0;
                prev = 0;  // this slash is spent: "*//" starts no line comment
                ++at;
                continue;
            }
            if (prev == '/' && !state.bInString) {
                // A line comment takes the rest of the line as it stands,
                // its two slashes included.
                const std::string_view text(at + 1, static_cast<std::size_t>(end - at - 1));
                copyTo(at - 1);
                out.append(kCommentOpen);
                out.append(at - 1, static_cast<std::size_t>(end - at + 1));
                out.append(kFontClose);
                copied = end;
                if (text.starts_with("{{")) {
                    state.bInGreyRegion = 1;
                } else if (text.starts_with("}}")) {
                    if (greyFontOpen) out.append(kFontClose);
                    greyFontOpen = false;
                    state.bInGreyRegion = 0;
                }
                at = end;
                continue;
            }
            break;
        case kQuote:
            if (prev == '\\') break;
            if (state.bInString) {
                copyTo(at + 1);
                out.append(kStringClose);
                state.bInString = 0;
            } else {
                copyTo(at);
                out.append(kStringOpen);
                copied = at + 1;
                state.bInString = 1;
            }
            break;
        case kBackslash:
            if (prev == '\\') {  // a doubled backslash escapes nothing
                prev = 0;
                ++at;
                continue;
            }
            break;
        }
        prev = c;
        ++at;
    }
    copyTo(end);
    if (greyFontOpen) out.append(kFontClose);
}

// The output file as Color's `out`.
class StreamOut {
public:
    explicit StreamOut(CStdioFile& file) : m_file(file) {}
    void append(std::string_view text) { m_file.WriteString(text); }
    void append(const char* text, std::size_t size) { m_file.WriteString(std::string_view(text, size)); }

private:
    CStdioFile& m_file;
};

}  // namespace

void ColorLine(std::string_view line, ColorState& state, std::string& out) {
    out.clear();
    Color(line, state, out);
}

void ColorLine(std::string_view line, ColorState& state, CStdioFile& out) {
    StreamOut stream(out);
    Color(line, state, stream);
}
