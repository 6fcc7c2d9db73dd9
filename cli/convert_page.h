#pragma once
// One page of a run: the engine called on one source and one output. Safe to
// call from several threads at once.

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/output_target.h"
#include "cli/page_format.h"

class KeywordSet;

struct PageResult {
    bool written = false;   // the page was written whole
    std::size_t lines = 0;  // of the source
    std::string messages;   // what went wrong, as whole lines for standard error
};

// Converts `source` (or standard input) into `output` (or standard output),
// marking the words of `keywords`, as `target` puts pages in place. A source that is not valid in the
// format's encoding gives no file a page; standard output, which cannot take
// back what it was given, keeps the page up to the fault.
PageResult ConvertPage(const std::string& source, const std::string& output, const PageFormat& format,
                       const KeywordSet& keywords, const OutputTarget& target);

// Writes `text` as the whole of the file `output`, put in place as a page is.
PageResult WritePage(const std::string& output, std::string_view text, const OutputTarget& target);
