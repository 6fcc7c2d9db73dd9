#pragma once
// One page of a run: the engine called on one source and one output. Safe to
// call from several threads at once once the keyword table is loaded.
//
// A page is written to a temporary file beside its name and put in place only
// when it is complete (PageOutput), so that a failed or interrupted page
// leaves a file already at the name as it was.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/folder.h"
#include "cli/page_output.h"
#include "convert/convert_file.h"
#include "convert/document_style.h"

// How the pages of a run are written.
struct PageFormat {
    ConversionOptions options;
    PageOptions page;      // its title is each page's own: the source's file name
    std::string encoding;  // of the sources, which are read as UTF-8 made from it; empty: as they are
};

// Where a page goes: the folder `base` that the user named (links on its
// way followed), the folders `below` it, which are never links, so that no
// link planted in a published tree takes a page out of it, and the page's
// `name` there.
struct PageTarget {
    const Folder* base = nullptr;  // the base, held open; null: `basePath` is opened for the page
    std::string basePath;          // "" or ending in '/'
    std::string below;             // "" or ending in '/'
    std::string name;
    bool makeFolders = false;  // folders below the base are made as needed
    bool mayReplace = true;    // a file already at the name may be replaced
    bool hashSource = false;   // the result gives the source's hash

    std::string Path() const { return basePath + below + name; }
};

// The page at `path`, beside nothing in particular: as -o names it.
PageTarget PageAt(const std::string& path);

// What a walk may read: regular files below its folder's real path, on the
// file systems of the folders it walked.
struct TreeBounds {
    std::string_view realRoot;
    const std::vector<dev_t>* devices;
};

struct PageResult {
    bool written = false;      // the page was written whole
    bool leftOut = false;      // the source was no file that a walk may read; named in `messages`
    std::size_t lines = 0;     // of the source
    std::uint64_t size = 0;    // of the source, as it was opened
    std::string sourceHash;    // with PageTarget::hashSource
    std::string messages;      // what went wrong, as whole lines for standard error
};

// Converts `source` ("-": standard input) into the page `target`, or to
// standard output when `output` is null. No page replaces a file that
// `runFiles` holds. A source found by a walk (`bounds`) is opened without
// waiting and must be a regular file inside the tree. A source that is not
// valid in the format's encoding gives no page.
PageResult ConvertPage(const std::string& source, const PageTarget* target, const PageFormat& format,
                       const RunFiles& runFiles, const TreeBounds* bounds = nullptr);

// Writes `text` as the whole of the file `target`, put in place as a page is.
PageResult WritePage(const PageTarget& target, std::string_view text, const RunFiles& runFiles);
