#pragma once
// How the pages of a run are written, as the command line's words ask.

#include <string>

#include "convert/page_options.h"

struct PageFormat {
    PageOptions page;      // its title is each page's own: the source's file name
    std::string encoding;  // of the sources, which are read as UTF-8 made from it; empty: as they are
    bool compilerRules = false;  // each source colored by its compiler's rules (C's for ".c", else C++'s)
};
