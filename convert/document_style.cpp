#include "convert/document_style.h"

#include <string_view>

namespace {

// The same coloring decisions as the dialog's mark-up, as classes.
const Markup kClassMarkup{
    .keywordOpen = "<span class=k>",
    .keywordClose = "</span>",
    .lineCommentOpen = "<span class=c>",
    .blockCommentOpen = "<span class=c>",
    .commentClose = "</span>",
    .stringOpen = "<span class=s>",
    .stringClose = "</span>",
    .greyOpen = "<span class=g>",
    .greyClose = "</span>",
};

constexpr std::string_view kClassSheet = ".k{color:#0000FF}.c{color:#008000}.s{font-weight:bold}.g{color:#707070}";
// A copy leaves the numbers out; inside a string left open they stay plain.
constexpr std::string_view kNumberSheet =
    ".n{display:inline-block;min-width:4ch;padding-right:1ch;text-align:right;color:#808080;font-weight:normal;"
    "user-select:none;-webkit-user-select:none}";

// The numbers as classes want them, and as the font colors can show them: in
// a column of their own width, a space from the code.
const LineNumbers kClassNumbers{"<span class=n id=L", ">", "</span>", 0};
const LineNumbers kFontNumbers{"<font color=#808080 id=L", ">", " </font>", 4};

std::string Escaped(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// An attribute's value as written after "=": bare when it is a plain word, else quoted.
std::string AttributeValue(std::string_view value) {
    const bool plain = !value.empty() && value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                 "0123456789-_.:/") == std::string_view::npos;
    return plain ? std::string(value) : '"' + Escaped(value) + '"';
}

// What the head holds after the title: the style sheet, in place or linked.
std::string StyleSheet(const PageOptions& page) {
    if (!page.styleSheet.empty()) return "<link rel=stylesheet href=" + AttributeValue(page.styleSheet) + ">";
    std::string sheet = "<style>";
    sheet += kClassSheet;
    if (page.lineNumbers) sheet += kNumberSheet;
    return sheet + "</style>";
}

std::string_view Newline(LineEnd lineEnd) {
    switch (lineEnd) {
    case LineEnd::crLf: return "\r\n";
    case LineEnd::lf: return "\n";
    case LineEnd::none: break;
    }
    return "";
}

}  // namespace

Rules CompilerRulesFor(std::string_view name) { return name.ends_with(".c") ? Rules::c : Rules::cPlusPlus; }

DocumentStyle StyleFor(const PageOptions& page) {
    DocumentStyle style;
    style.rules = page.rules;
    const std::string newline(Newline(page.lineEnd));
    style.lineEnd = (page.breakTag ? "<br>" : "") + newline;
    if (page.css) style.markup = kClassMarkup;
    if (page.lineNumbers) style.lineNumbers = page.css ? kClassNumbers : kFontNumbers;
    if (!page.htmlPage) return style;

    const std::string charset = page.charset.empty() ? "" : "<meta charset=" + AttributeValue(page.charset) + ">";
    if (page.css) {
        style.header = "<!DOCTYPE html>" + newline + "<html><head>" + charset + "<title>" + Escaped(page.title) +
                       "</title>" + StyleSheet(page) + "</head><body><pre>" + style.lineEnd;
    } else {
        style.header = "<html><head>" + charset + "<title>Varnim</title></head><body><pre>" + style.lineEnd;
    }
    style.footer = "</pre></body></html>" + style.lineEnd;
    return style;
}
