#pragma once
// The texts a page is made of, chosen once for a run: the mark-up that the
// coloring puts between the source's bytes, the page around the lines, and
// what ends each line. The defaults are the dialog's page.

#include <cstddef>
#include <optional>
#include <string>

#include "convert/page_options.h"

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

// The page that `options` ask for.
DocumentStyle StyleFor(const PageOptions& options);
