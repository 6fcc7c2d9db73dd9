#include "convert/color_line.h"

#include <array>

#include "convert/keyword_table.h"

namespace {

constexpr std::string_view kKeywordOpen = "<font color=#0000FF>";
constexpr std::string_view kCommentOpen = "<font color=#008000>";
constexpr std::string_view kGreyOpen = "<font color=#707070>";
constexpr std::string_view kFontClose = "</font>";
constexpr std::string_view kBlockCommentStart = "<font color=#008000>/*";
constexpr std::string_view kBlockCommentEnd = "*/</font>";
constexpr std::string_view kStringOpen = "<b>\"";
constexpr std::string_view kStringClose = "\"</b>";

enum class ByteClass : unsigned char { other, word, star, slash, quote, backslash };

constexpr std::array<ByteClass, 256> MakeClasses() {
    std::array<ByteClass, 256> classes{};  // every byte "other" unless listed
    for (int c = 'a'; c <= 'z'; ++c) classes[c] = ByteClass::word;
    for (int c = 'A'; c <= 'Z'; ++c) classes[c] = ByteClass::word;
    for (int c = '0'; c <= '9'; ++c) classes[c] = ByteClass::word;
    classes['$'] = classes['#'] = classes['_'] = ByteClass::word;
    classes['*'] = ByteClass::star;
    classes['/'] = ByteClass::slash;
    classes['"'] = ByteClass::quote;
    classes['\\'] = ByteClass::backslash;
    return classes;
}

constexpr std::array<ByteClass, 256> kClasses = MakeClasses();

ByteClass ClassOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// End of the run of bytes of class `kind` that starts at `from`.
std::size_t RunEnd(std::string_view line, std::size_t from, ByteClass kind) {
    while (from < line.size() && ClassOf(line[from]) == kind) ++from;
    return from;
}

bool AnyFlag(const ColorState& state) {
    return state.bInString | state.bInBlockComment | state.bInGreyRegion;
}

void EmitWord(std::string_view word, const ColorState& state, std::string& out) {
    if (!AnyFlag(state) && IsKeyword(word)) {
        out.append(kKeywordOpen);
        out.append(word);
        out.append(kFontClose);
    } else {
        out.append(word);
    }
}

}  // namespace

// One walk over the line. `prev` is the byte before the current one, or 0
// where nothing may pair with what follows: at the start of the line, after
// a pair of backslashes and after a block comment end. A word and a run of
// other bytes are taken whole: no byte inside them can start or end anything,
// and the byte after a word always ends it.
void ColorLine(std::string_view line, ColorState& state, std::string& out) {
    out.clear();
    bool greyFontOpen = state.bInGreyRegion != 0;
    if (greyFontOpen) out.append(kGreyOpen);

    char prev = 0;
    std::size_t at = 0;
    while (at < line.size()) {
        const char c = line[at];
        switch (ClassOf(c)) {
        case ByteClass::word: {
            const std::size_t end = RunEnd(line, at, ByteClass::word);
            EmitWord(line.substr(at, end - at), state, out);
            prev = line[end - 1];
            at = end;
            continue;
        }
        case ByteClass::other: {
            const std::size_t end = RunEnd(line, at, ByteClass::other);
            out.append(line.data() + at, end - at);
            prev = line[end - 1];
            at = end;
            continue;
        }
        case ByteClass::star:
            if (prev == '/' && !state.bInString) {  // the slash before was output as itself
                out.pop_back();
                out.append(kBlockCommentStart);
                state.bInBlockComment = 1;
            } else {
                out.push_back(c);
            }
            prev = c;
            break;
        case ByteClass::slash:
            if (prev == '*' && !state.bInString) {  // the star before was output last
                out.pop_back();
                out.append(kBlockCommentEnd);
                state.bInBlockComment = 0;
                prev = 0;  // this slash is spent: "*//" starts no line comment
                ++at;
                continue;
            }
            if (prev == '/' && !state.bInString) {
                // A line comment takes the rest of the line as it stands.
                const std::string_view text = line.substr(at + 1);
                out.pop_back();
                out.append(kCommentOpen);
                out.append("//");
                out.append(text);
                out.append(kFontClose);
                if (text.starts_with("{{")) {
                    state.bInGreyRegion = 1;
                } else if (text.starts_with("}}")) {
                    if (greyFontOpen) out.append(kFontClose);
                    greyFontOpen = false;
                    state.bInGreyRegion = 0;
                }
                at = line.size();
                continue;
            }
            out.push_back(c);
            prev = c;
            break;
        case ByteClass::quote:
            if (prev == '\\') {
                out.push_back(c);
            } else if (state.bInString) {
                out.append(kStringClose);
                state.bInString = 0;
            } else {
                out.append(kStringOpen);
                state.bInString = 1;
            }
            prev = c;
            break;
        case ByteClass::backslash:
            out.push_back(c);
            prev = prev == '\\' ? 0 : c;  // a doubled backslash escapes nothing
            break;
        }
        ++at;
    }
    if (greyFontOpen) out.append(kFontClose);
}
