#pragma once
// What a page is asked to be, fixed for a whole run. The defaults are the
// dialog's check boxes as it starts, with nothing of the command line's.

#include <string>

// What ends every line of the page, after a "<br>".
enum class LineEnd { crLf, lf, none };

struct PageOptions {
    bool htmlPage = true;             // page with header and footer, named ".html"; else a fragment, ".txt"
    bool breakTag = false;            // every line ends with "<br>"
    LineEnd lineEnd = LineEnd::crLf;
    bool lineNumbers = false;         // each line starts with its number, and is the anchor "L<number>"
    bool css = false;                 // classes and a style sheet in place of font colors and <b>
    std::string styleSheet{};         // with css: the address of the sheet to link; empty: one in the header
    std::string charset{};            // declared in the header; empty: none
    std::string title{};              // with css: the page's title, as plain text
};
