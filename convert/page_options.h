#pragma once
// What a page is asked to be, fixed for a whole run. The defaults are the
// dialog's check boxes as it starts, with nothing of the command line's.

#include <string>
#include <string_view>

// What ends every line of the page, after a "<br>".
enum class LineEnd { crLf, lf, none };

// How the coloring reads a source.
enum class Rules {
    dialog,     // the dialog's few rules: quotes and comment marks wherever they stand
    c,          // as a C compiler reads it: strings, character literals, comments, directives, numbers
    cPlusPlus,  // the same with C++'s raw strings
};

// The compiler's rules for the source named `name`: C's for a ".c" file,
// C++'s for any other (a header may be either, and raw strings are rare in C).
Rules CompilerRulesFor(std::string_view name);

struct PageOptions {
    bool htmlPage = true;             // page with header and footer, named ".html"; else a fragment, ".txt"
    bool breakTag = false;            // every line ends with "<br>"
    LineEnd lineEnd = LineEnd::crLf;
    bool lineNumbers = false;         // each line starts with its number, and is the anchor "L<number>"
    bool css = false;                 // classes and a style sheet in place of font colors and <b>
    std::string styleSheet{};         // with css: the address of the sheet to link; empty: one in the header
    std::string charset{};            // declared in the header; empty: none
    std::string title{};              // with css: the page's title, as plain text
    Rules rules = Rules::dialog;
};
