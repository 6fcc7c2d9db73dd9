#pragma once
// The texts a page is made of, chosen once for a run: the mark-up that the
// coloring puts between the source's bytes, the page around the lines, and
// what ends each line. The defaults are the dialog's page.

#include <string>

struct ConversionOptions;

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

struct DocumentStyle {
    Markup markup;
    std::string header;   // before the first line, with its line end; empty for a fragment
    std::string footer;   // after the last line, likewise
    std::string lineEnd;  // after every line: "<br>", CR LF, both or nothing
};

// The dialog's page for `options`.
DocumentStyle StyleFor(const ConversionOptions& options);
