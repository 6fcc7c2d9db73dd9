#pragma once
// The texts a page is made of, chosen once for a run: the mark-up that the
// coloring puts between the source's bytes, the page around the lines, and
// what ends each line. The defaults are the dialog's page.

#include <cstddef>
#include <optional>
#include <string>

#include <string_view>

struct ConversionOptions;

// How the coloring reads a source, chosen once for a run like the mark-up.
enum class Rules {
    dialog,     // the dialog's few rules: quotes and comment marks wherever they stand
    c,          // as a C compiler reads it: strings, character literals, comments, directives, numbers
    cPlusPlus,  // the same with C++'s raw strings
};

// The compiler's rules for the source named `name`: C's for a ".c" file,
// C++'s for any other (a header may be either, and raw strings are rare in C).
Rules CompilerRulesFor(std::string_view name);

// Each text goes between two bytes of the page's line; the delimiters ("//",
// "/*", "*/", the quotes) stay bytes of the line.
struct Markup {
    std::string keywordOpen = "<font color=#0000FF>";
    std::string keywordClose = "</font>";
    std::string lineCommentOpen = "<font color=#008000>";   // before "//"
    std::string blockCommentOpen = "<font color=#008000>";  // before "/*"
    std::string commentClose = "</font>";                   // after "*/", and after a line comment
    std::string stringOpen = "<b>";                          // before the opening quote
    std::string stringClose = "</b>";                        // after the closing quote
    std::string greyOpen = "<font color=#707070>";           // before each line of a grey region
    std::string greyClose = "</font>";                       // after it
};

// What starts each line of a page whose lines are numbered, before anything
// else of the line: `open`, the line's number (from 1), `middle`, the number
// again with spaces before it to fill at least `width` columns (at most 20),
// `close`. A comment or string left open by the line before goes on around it.
struct LineNumbers {
    std::string open;
    std::string middle;
    std::string close;
    std::size_t width = 0;
};

struct DocumentStyle {
    Markup markup{};
    std::string header{};   // before the first line, with its line end; empty for a fragment
    std::string footer{};   // after the last line, likewise
    std::string lineEnd{};  // after every line: "<br>", a line end (CR LF or LF), both or nothing
    std::optional<LineNumbers> lineNumbers{};  // none: lines start with their first byte
    Rules rules = Rules::dialog;
};

// The command line's choices beyond the dialog's. The defaults leave the
// dialog's page as it is.
struct PageOptions {
    bool lf = false;           // LF ends a line where CR LF would
    bool lineNumbers = false;  // each line starts with its number, and is the anchor "L<number>"
    bool css = false;          // classes and a style sheet in place of font colors and <b>
    std::string styleSheet{};  // with css: the address of the sheet to link; empty: one in the header
    std::string charset{};     // declared in the header; empty: none
    std::string title{};       // with css: the page's title, as plain text
    Rules rules = Rules::dialog;
};

// The dialog's page for `options`, changed as `page` asks.
DocumentStyle StyleFor(const ConversionOptions& options, const PageOptions& page = {});
