#pragma once
// The definitions in a tree's sources, found by Universal Ctags: the sources
// in slices of about equal bytes, one ctags process each, all at once. Each
// process is given its files by name (never a folder, nothing to walk, no
// link followed, no option file read) and run without a shell; what it
// writes is read as data (ReadTagLine).

#include <cstdint>
#include <string>
#include <vector>

#include "cli/names/definitions.h"

struct TreeBounds;

struct TagSource {
    std::string path;  // as this process opens it
    std::uint64_t size = 0;
    const TreeBounds* bounds = nullptr;  // what its walk may read; none for a source named on the command line
};

struct DefinitionSearch {
    enum class Outcome { found, missing, failed };
    Outcome outcome = Outcome::found;
    std::string failure{};                       // with `failed`: why
    std::vector<FoundDefinition> definitions{};  // each file the number of its source; InTableOrder, each slice
                                                 // sorted on its own thread
};

// Where posix_spawnp finds `program`: a name with a slash as it is, else the
// first executable file of that name in PATH's folders (an empty one the
// current folder; without PATH, glibc's "/bin:/usr/bin"); empty when none.
std::string ProgramPath(const std::string& program);

// Runs `program` (found through PATH) over `sources` in slices, up to
// `processes` at once. A source over 64 MiB is left out: ctags would hold
// its longest line twice over.
DefinitionSearch FindDefinitions(const std::vector<TagSource>& sources, unsigned processes,
                                 const std::string& program = "ctags");

// The sources' numbers in `slices` lists of about equal total size (the
// largest first, each to the lightest list), each list in increasing order;
// no list empty.
std::vector<std::vector<std::uint32_t>> SlicesBySize(const std::vector<std::uint64_t>& sizes, unsigned slices);
