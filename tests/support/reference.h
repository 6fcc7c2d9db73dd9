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
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::string> lines;
    std::string line;
    for (const char c : bytes) {
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        line.clear();
    }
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
        for (const auto tag : kTags)
            if (out.substr(at).starts_with(tag)) length = tag.size();
        if (length == 0) return false;
        at += length;
    }
    return true;
}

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
    bool greyFont = state.bInGreyRegion != 0;
    if (greyFont) out += "<font color=#707070>";
    std::string word;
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
            const std::string_view text = line.substr(i + 1);
            out.pop_back();
            out += "<font color=#008000>//";
            out += text;
            out += "</font>";
            if (text.substr(0, 2) == "{{") {
                state.bInGreyRegion = 1;
            } else if (text.substr(0, 2) == "}}") {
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
            p = p == '\\' ? 0 : c;
            continue;
        }
        if (c == '"' && p != '\\') {
            state.bInString ^= 1;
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
    for (std::size_t at = 0; (at = lines.find("<span class=n id=L", at)) != std::string::npos;) {
        const std::string number = std::to_string(++count);
        const std::string span = "<span class=n id=L" + number + ">" + number + "</span>";
        if (lines.compare(at, span.size(), span) != 0) return -1;
        lines.erase(at, span.size());
    }
    return count;
}

}  // namespace reference
