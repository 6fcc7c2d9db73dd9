#pragma once
// One page of a run: the engine called on one source and one output. Safe to
// call from several threads at once once the keyword table is loaded.

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/convert_file.h"

struct PageResult {
    bool written = false;   // the page was written whole
    std::size_t lines = 0;  // of the source
    std::string messages;   // what went wrong, as whole lines for standard error
};

// Converts `source` ("-": standard input) into `output` ("-": standard
// output). With `makeFolders`, missing folders on the way to the output are
// created. When the source cannot be opened nothing is created; when the
// output cannot be created a file of that name is left as it was.
PageResult ConvertPage(const std::string& source, const std::string& output, const ConversionOptions& options,
                       bool makeFolders);

// Writes `text` as the whole of the file `output`, created as an output of a
// page is.
PageResult WritePage(const std::string& output, std::string_view text, bool makeFolders);
