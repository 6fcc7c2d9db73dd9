#pragma once
// One page of a run: the engine called on one source and one output. Safe to
// call from several threads at once once the keyword table is loaded.
//
// A page is written to a temporary file beside its name and put in place only
// when it is complete (PageOutput), so that a failed or interrupted page
// leaves a file already at the name as it was.

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/page_output.h"
#include "convert/convert_file.h"
#include "convert/document_style.h"

// How the pages of a run are written.
struct PageFormat {
    ConversionOptions options;
    PageOptions page;      // its title is each page's own: the source's file name
    std::string encoding;  // of the sources, which are read as UTF-8 made from it; empty: as they are
    bool compilerRules = false;  // each source colored by its compiler's rules (C for ".c", else C++)
};

struct PageResult {
    bool written = false;   // the page was written whole
    std::size_t lines = 0;  // of the source
    std::string messages;   // what went wrong, as whole lines for standard error
};

// Converts `source` ("-": standard input) into `output` ("-": standard
// output). No page replaces a file that `runFiles` holds. With an
// `outputDir` (which `output` begins with), the folders between it and the
// page are made as needed and may not be links, so that no link planted in a
// published tree takes a page out of it; without one, the page goes where
// `output` says. A source that is not valid in the format's encoding gives no
// page.
PageResult ConvertPage(const std::string& source, const std::string& output, const PageFormat& format,
                       const RunFiles& runFiles, const std::string& outputDir);

// Writes `text` as the whole of the file `output`, put in place as a page is.
PageResult WritePage(const std::string& output, std::string_view text, const RunFiles& runFiles,
                     const std::string& outputDir);
