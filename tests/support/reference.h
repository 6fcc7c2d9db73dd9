/*
 * Computes the expected page text from source bytes and undoes or rewrites mark-up in finished
 * pages. Lines cuts a source into lines; Color then takes a line that Prepare has escaped, whereas
 * ColorCompiled takes the raw line and escapes as it goes. Both keep open strings, comments and
 * grey regions in the caller's ColorState, so the lines of one source must be passed in order with
 * the same state object. StripTags, AsClasses and TakeNumbersOut work on output that is already
 * marked up.
 */
#pragma once
// Plain, slow restatements of what the engine promises, one byte at a time,
// for the fuzz targets and the bad-input tests to hold the engine against.

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/color_line.h"

namespace reference {

// The mark-up texts the coloring may insert, and nothing else.
inline constexpr std::string_view kTags[] = {
    "<font color=#0000FF>", "<font color=#008000>", "<font color=#707070>", "</font>", "<b>", "</b>",
};

// The lines a text-mode reader delivers: the bytes up to the first Ctrl-Z,
// split at LF, a CR right before the LF dropped with it; a last line needs
// no line end, and a line end at the very end adds no line.
inline std::vector<std::string> Lines(std::string_view bytes) {
    // Without a Ctrl-Z, find returns npos and substr keeps the whole input.
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::string> lines;
    std::string line;
    for (const char c : bytes) {
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        // One CR goes, no more: "a\r\r\n" gives "a\r".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // A moved-from string has unspecified contents, so it is cleared before it collects the
        // next line.
        line.clear();
    }
    // What is left had no LF, so its CR stays: "a\r" gives "a\r". After "a\n" nothing is left and
    // no empty line is added.
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// Every "<" becomes "&lt;" and every "&" "&amp;", then every tab 1 to 4
// spaces up to the next multiple of 4 bytes of the escaped text.
inline std::string Prepare(std::string_view line) {
    std::string prepared;
    for (const char c : line) {
        if (c == '<') {
            prepared += "&lt;";
        } else if (c == '&') {
            prepared += "&amp;";
        } else if (c == '\t') {
            // The size already counts the escapes: after "ab" a tab gives 2 spaces, after "<", now
            // the 4 bytes "&lt;", it gives 4.
            prepared.append(4 - prepared.size() % 4, ' ');
        } else {
            prepared.push_back(c);
        }
    }
    return prepared;
}

// Takes the tags out of an output line. False when a "<" starts anything
// that is not one of kTags.
inline bool StripTags(std::string_view out, std::string& text) {
    text.clear();
    for (std::size_t at = 0; at < out.size();) {
        if (out[at] != '<') {
            text.push_back(out[at++]);
            continue;
        }
        std::size_t length = 0;
        // No tag is the beginning of another, so at most one can match here.
        for (const auto tag : kTags)
            if (out.substr(at).starts_with(tag)) length = tag.size();
        // On failure, text keeps what was gathered before the unknown "<".
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// "#" counts as a word byte, so Color sees "#include" as one word and can look it up whole. Bytes
// outside ASCII are not word bytes and end a word.
inline bool IsWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
           c == '#' || c == '_';
}

// The coloring machine, byte by byte: step A gives the byte its role, step B
// handles quotes and backslashes. After a block comment end the previous
// byte is 0, so "*//" starts no line comment and cuts no mark-up.
inline void Color(std::string_view line, ColorState& state, std::string& out,
                  const std::function<bool(const std::string&)>& isKeyword) {
    out.clear();
    // Tells whether this line has a grey font open, which differs from the state: "//{{" sets the
    // region but opens no font, so the grey starts on the next line.
    bool greyFont = state.bInGreyRegion != 0;
    if (greyFont) out += "<font color=#707070>";
    std::string word;
    // A word is looked up once the byte after it, or the line's end, shows that it is complete.
    // The state at that moment decides whether it may be colored.
    const auto flush = [&] {
        if (word.empty()) return;
        if (!state.bInString && !state.bInBlockComment && !state.bInGreyRegion && isKeyword(word))
            out += "<font color=#0000FF>" + word + "</font>";
        else
            out += word;
        word.clear();
    };
    char p = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // The first byte of a delimiter is already in out when the second is seen, so it is popped
        // and written again behind the opening tag. It also flushed the pending word, so no word
        // is lost in between.
        if (c == '*' && p == '/' && !state.bInString) {
            out.pop_back();
            out += "<font color=#008000>/*";
            state.bInBlockComment = 1;
        } else if (c == '/' && p == '*' && !state.bInString) {
            out.pop_back();
            out += "*/</font>";
            state.bInBlockComment = 0;
            p = 0;
            continue;
        } else if (c == '/' && p == '/' && !state.bInString) {
            // Copied without escaping, because the line has been through Prepare.
            const std::string_view text = line.substr(i + 1);
            out.pop_back();
            out += "<font color=#008000>//";
            out += text;
            out += "</font>";
            if (text.substr(0, 2) == "{{") {
                state.bInGreyRegion = 1;
            } else if (text.substr(0, 2) == "}}") {
                // The grey font closes after the comment, so the closing line gives grey, green,
                // "//}}" and two "</font>". Clearing greyFont keeps the end of the function from
                // adding a third.
                if (greyFont) out += "</font>";
                greyFont = false;
                state.bInGreyRegion = 0;
            }
            break;
        } else if (IsWordByte(c)) {
            word.push_back(c);
        } else {
            flush();
            out.push_back(c);
        }
        if (c == '\\') {
            // A second backslash cancels the first: in \\" the quote counts, in \" it does not.
            p = p == '\\' ? 0 : c;
            continue;
        }
        if (c == '"' && p != '\\') {
            state.bInString ^= 1;
            // The state has just been flipped. An opening quote is taken back so that it lands
            // inside the bold; a closing one is already in place and needs just the tag after it.
            // A string still open at the line's end gets no closing tag here, since the state
            // carries it on.
            if (state.bInString) {
                out.pop_back();
                out += "<b>\"";
            } else {
                out += "</b>";
            }
        }
        p = c;
    }
    flush();
    if (greyFont) out += "</font>";
}

// The compiler's rules, one byte at a time, over the source line itself
// (not the prepared one: a raw string's delimiter and a header's name are
// source bytes): what a C compiler (with `rawStrings`, a C++ compiler) takes
// for strings, character literals, comments, directives and numbers.
inline void ColorCompiled(std::string_view line, ColorState& state, std::string& out,
                          const std::function<bool(const std::string&)>& isKeyword, bool rawStrings) {
    out.clear();
    bool greyFont = state.bInGreyRegion != 0;
    if (greyFont) out += "<font color=#707070>";
    // Tags must not count, so the length of out cannot serve. Whatever is appended besides tags
    // has to be added here, or later tabs come out at the wrong width.
    std::size_t column = 0;  // of the escaped text, for tabs
    const auto inCode = [&] { return !state.bInString && !state.bInBlockComment && !state.bInGreyRegion; };
    // Writes one source byte escaped and advances the column: "<" by 4, "&" by 5. With code set,
    // the name inside the escape is looked up too, so with "lt" as a keyword a "<" gets a colored
    // "lt" between "&" and ";".
    const auto put = [&](char c, bool code) {
        std::string shown(1, c);
        std::size_t width = 1;
        if (c == '<' || c == '&') {
            const std::string word = c == '<' ? "lt" : "amp";
            width = word.size() + 2;
            shown = "&" + (code && isKeyword(word) ? "<font color=#0000FF>" + word + "</font>" : word) + ";";
        } else if (c == '\t') {
            width = 4 - column % 4;
            shown.assign(width, ' ');
        }
        column += width;
        out += shown;
    };
    const auto putAll = [&](std::string_view bytes) {
        for (const char c : bytes) put(c, false);
    };
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    // Reads as NUL past the end, which lets the walk look ahead freely. A NUL in the source looks
    // the same, so places where that matters also compare with the line's size.
    const auto at = [&](std::size_t i) { return i < line.size() ? line[i] : '\0'; };
    // Asks about the grey region alone, because the walk has dealt with strings and comments
    // before it reaches a word.
    const auto keyword = [&](const std::string& word) {
        if (!state.bInGreyRegion && isKeyword(word))
            out += "<font color=#0000FF>" + word + "</font>";
        else
            out += word;
    };
    // A backslash as the very last byte carries a line comment or an ordinary string on to the
    // next line; a blank after it would prevent that.
    const auto joined = !line.empty() && line.back() == '\\';
    // The raw string's end from i on: where the walk goes on.
    const auto rawRest = [&](std::size_t i) {
        // A copy, since the state's own bytes are reset below while the length is still needed.
        const std::string end(state.rawString.view());
        const std::size_t found = line.find(end, i);
        if (found == std::string_view::npos) {
            putAll(line.substr(i));
            return line.size();
        }
        putAll(line.substr(i, found + end.size() - i));
        out += "</b>";
        state.bInString = 0;
        state.rawString = {};
        return found + end.size();
    };
    // Closes its font on every line, and a carried-on line opens a new one. A block comment
    // differs: its font stays open across lines.
    const auto comment = [&](std::size_t i) {
        putAll(line.substr(i));
        out += "</font>";
        state.bInLineComment = joined;
    };

    // A carried-on comment takes the whole line, so "//}}" in it does not end a grey region.
    if (state.bInLineComment) {
        out += "<font color=#008000>";
        comment(0);
        if (greyFont) out += "</font>";
        return;
    }
    std::size_t i = 0;
    // If the raw string's end is not on this line either, this returns the line's size and the
    // loop below does not run.
    if (state.rawString.size != 0) i = rawRest(0);
    while (i < line.size()) {
        const char c = line[i];
        if (state.bInString) {
            // Backslash and next byte go out as a pair, so an escaped quote cannot close the
            // literal. A backslash in last place has no partner and is written like any other
            // byte.
            if (c == '\\' && i + 1 < line.size()) {
                put(c, false);
                put(line[i + 1], false);
                i += 2;
                continue;
            }
            put(c, false);
            ++i;
            // The other kind of quote is plain text: '"' is a complete character literal.
            if (c == state.closingQuote) {
                out += "</b>";
                state.bInString = 0;
            }
            continue;
        }
        if (state.bInBlockComment) {
            if (c == '*' && at(i + 1) == '/') {
                out += "*/</font>";
                column += 2;
                state.bInBlockComment = 0;
                i += 2;
                continue;
            }
            put(c, false);
            ++i;
            continue;
        }
        if (c == '/' && at(i + 1) == '/') {
            const std::string_view text = line.substr(i + 2);
            out += "<font color=#008000>//";
            column += 2;
            comment(i + 2);
            if (text.substr(0, 2) == "{{") {
                state.bInGreyRegion = 1;
            } else if (text.substr(0, 2) == "}}") {
                if (greyFont) out += "</font>";
                greyFont = false;
                state.bInGreyRegion = 0;
            }
            if (greyFont) out += "</font>";
            return;
        }
        if (c == '/' && at(i + 1) == '*') {
            out += "<font color=#008000>/*";
            column += 2;
            state.bInBlockComment = 1;
            i += 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            out += "<b>";
            put(c, false);
            state.bInString = 1;
            state.closingQuote = c;
            ++i;
            continue;
        }
        if (!IsWordByte(c)) {
            put(c, inCode());
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && IsWordByte(line[end])) ++end;
        const std::string word(line.substr(i, end - i));
        // The whole number is consumed here, so the quote in 1'000 opens no literal and letters in
        // it are not looked up: 1.5e-int is a single number, "int" included.
        if (c >= '0' && c <= '9') {  // a preprocessing number
            std::size_t j = i + 1;
            for (;;) {
                const char d = at(j);
                if ((d == '+' || d == '-') && std::string_view("eEpP").find(line[j - 1]) != std::string_view::npos) {
                    ++j;
                } else if (d == '\'' && j + 1 < line.size() && IsWordByte(line[j + 1])) {
                    // A quote belongs to the number if a word byte follows. In 1'' the walk stops
                    // after the 1, and the quotes become a character literal.
                    j += 2;
                } else if (j < line.size() && (d == '.' || IsWordByte(d))) {
                    ++j;
                } else {
                    break;
                }
            }
            out += line.substr(i, j - i);
            column += j - i;
            i = j;
            continue;
        }
        // Directives count only where nothing but blanks precedes the "#". The lookup joins "#"
        // and the name, so "#  include" is found as the keyword "#include", yet written with its
        // blanks.
        if (c == '#' && std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(i), isBlank)) {
            std::size_t nameBegin = i + 1;
            if (word == "#")
                while (nameBegin < line.size() && isBlank(line[nameBegin])) ++nameBegin;
            std::size_t nameEnd = nameBegin;
            while (nameEnd < line.size() && IsWordByte(line[nameEnd])) ++nameEnd;
            // The difference is the number of blanks between "#" and name, 2 for "#  include".
            // With too many, or with no name, the "#" is handled as an ordinary word below.
            if (nameEnd > nameBegin && nameBegin - i - 1 <= kDirectiveLookahead) {
                const std::string name(line.substr(nameBegin, nameEnd - nameBegin));
                const bool colored = !state.bInGreyRegion && isKeyword("#" + name);
                if (colored) out += "<font color=#0000FF>";
                put('#', false);
                putAll(line.substr(i + 1, nameBegin - i - 1));
                out += name;
                column += name.size();
                if (colored) out += "</font>";
                i = nameEnd;
                // A header's name is taken as it stands: "//" in it starts no comment, and a
                // quoted one ends at its first quote, backslash or not.
                if (name == "include" || name == "include_next" || name == "import" || name == "embed") {
                    std::size_t open = i;
                    while (open < line.size() && isBlank(line[open])) ++open;
                    const char quote = at(open);
                    const std::size_t close =
                        quote == '<' ? line.find('>', open + 1) : quote == '"' ? line.find('"', open + 1) : std::string_view::npos;
                    // The length excludes the delimiters, 5 for <a/b.h>. If it is too long or
                    // unclosed, i stays put and the rest of the line is walked as ordinary code.
                    if (close != std::string_view::npos && close - open - 1 <= kDirectiveLookahead) {
                        putAll(line.substr(i, open - i));
                        if (quote == '"') out += "<b>";
                        putAll(line.substr(open, close + 1 - open));
                        if (quote == '"') out += "</b>";
                        i = close + 1;
                    }
                }
                continue;
            }
        }
        const char after = at(end);
        if (end < line.size() && (after == '"' || after == '\'')) {
            static const std::vector<std::string> kRaw = {"R", "LR", "uR", "UR", "u8R"};
            static const std::vector<std::string> kPlain = {"L", "u", "U", "u8"};
            if (after == '"' && rawStrings && std::find(kRaw.begin(), kRaw.end(), word) != kRaw.end()) {
                std::size_t paren = end + 1;
                // Stops at the first byte that cannot be in a delimiter, or after 17 bytes, one
                // more than allowed, which the test below then rejects.
                while (paren < line.size() && paren - end - 1 <= 16) {
                    const unsigned char d = static_cast<unsigned char>(line[paren]);
                    if (d == '(' || d <= ' ' || d >= 0x7F || d == ')' || d == '\\') break;
                    ++paren;
                }
                // Without a proper opening, the prefix is written as an ordinary word and its
                // quote starts an ordinary string in the next round.
                if (at(paren) == '(' && paren < line.size() && paren - end - 1 <= 16) {
                    const std::string delimiter(line.substr(end + 1, paren - end - 1));
                    // For R"x( this is )x" with size 3; a delimiter of 16 bytes gives the maximum,
                    // 18.
                    const std::string close = ")" + delimiter + "\"";
                    out += "<b>" + word;
                    column += word.size();
                    putAll(line.substr(end, paren + 1 - end));
                    state.bInString = 1;
                    state.closingQuote = '"';
                    std::copy(close.begin(), close.end(), state.rawString.bytes);
                    // A size other than 0 marks the string as raw, here and on later lines, so it
                    // must be set before rawRest runs.
                    state.rawString.size = static_cast<std::uint8_t>(close.size());
                    i = rawRest(paren + 1);
                    continue;
                }
            }
            // The whole word must be the prefix: in xL"s" the word is "xL", so it stays outside
            // the bold.
            if (std::find(kPlain.begin(), kPlain.end(), word) != kPlain.end()) {
                out += "<b>" + word;
                column += word.size();
                put(after, false);
                state.bInString = 1;
                state.closingQuote = after;
                i = end + 1;
                continue;
            }
        }
        keyword(word);
        column += word.size();
        i = end;
    }
    // An ordinary literal ends with its line unless a backslash joins the next one; a raw string
    // stays open until its own end is found.
    if (state.bInString && state.rawString.size == 0 && !joined) {
        out += "</b>";
        state.bInString = 0;
    }
    if (greyFont) out += "</font>";
}

// The dialog's lines with each tag written as its class: what the style
// sheet's mark-up of the same coloring decisions is.
inline std::string AsClasses(std::string_view lines) {
    static constexpr std::pair<std::string_view, std::string_view> kClassOf[] = {
        {"<font color=#0000FF>", "<span class=k>"}, {"<font color=#008000>", "<span class=c>"},
        {"<font color=#707070>", "<span class=g>"}, {"<b>", "<span class=s>"},
        {"</font>", "</span>"},                      {"</b>", "</span>"},
    };
    std::string classes;
    for (std::size_t at = 0; at < lines.size();) {
        // Source text has its "<" escaped, so a match here is mark-up and not something the source
        // spelled out.
        const auto tag = std::find_if(std::begin(kClassOf), std::end(kClassOf),
                                      [&](const auto& pair) { return lines.substr(at).starts_with(pair.first); });
        if (tag == std::end(kClassOf)) {
            classes += lines[at++];
        } else {
            classes += tag->second;
            at += tag->first.size();
        }
    }
    return classes;
}

// Takes the line numbers of the style sheet's mark-up out of `lines`;
// returns how many there were, or -1 when they do not count 1, 2, 3, ...
inline long TakeNumbersOut(std::string& lines) {
    long count = 0;
    // The position is not advanced after an erase, because the following text has moved up to it.
    for (std::size_t at = 0; (at = lines.find("<span class=n id=L", at)) != std::string::npos;) {
        const std::string number = std::to_string(++count);
        const std::string span = "<span class=n id=L" + number + ">" + number + "</span>";
        // A first span numbered 2 fails here, as 1 is expected. Spans erased before a mismatch
        // stay erased, so on -1 the text is partly changed.
        if (lines.compare(at, span.size(), span) != 0) return -1;
        lines.erase(at, span.size());
    }
    return count;
}

}  // namespace reference
