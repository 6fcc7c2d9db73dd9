#pragma once
// What a run converts and where each page goes: the files named, the sources
// found by walking folders, each one's output path, and the check that no
// two sources would write the same page.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/walk.h"

// What a plan is made from.
struct PlanRequest {
    std::vector<std::string> sources;     // files and folders as given; "-" is standard input
    std::string outputFile;               // the one page's name ("-" standard output); empty: none
    std::string outputDir;                // pages go under it; empty: beside their sources
    bool recursive = false;               // folders are walked
    std::vector<std::string> extensions;  // of the files a walk takes
    bool htmlPages = true;                // pages, else fragments
    bool index = false;                   // an index page in outputDir
    std::vector<std::string> excludes;    // globs of paths below a folder that the walk leaves out
    bool sizes = true;                    // a walk tells each source's size (SourceWalk)
    unsigned threads = 1;                 // that a walk lists folders on
};

// One word of the command line: a file, or a folder whose sources are walked.
struct Root {
    std::string source;  // what its pages' source paths begin with
    std::string output;  // what their output paths begin with; with `named`, the whole output path
    bool named = false;  // one page with an output of its own: -o, or "-" for standard output
    TreeBounds bounds{};  // of a folder walked: its sources are read only inside it
};

// A source, `relative` after its root's `source`; its size and identity
// from the walk (where it looked) or the one stat of a file named (none if
// nothing is there).
struct Page : FoundSource {
    std::uint32_t root = 0;
    bool found = false;
};

struct Plan {
    std::vector<Root> roots;
    std::vector<Page> pages;  // in the order given, each folder's sources sorted by name
    std::string suffix;       // ".html" or ".txt"
    bool walkFailed = false;  // a folder could not be read; said on standard error
    std::size_t leftOut = 0;  // files and folders a walk left out, each named on standard error
    bool ordered = false;     // a page reads or rewrites another's output: one after another
    std::int64_t started = 0; // when the first source was seen, nanoseconds since the epoch
};

// Plans the run. Without `recursive` every word is a file; with it, each
// folder is walked (SourceWalk), leaving out the output folder too. False
// (and said on standard error) when nothing may be written: a word of a
// walk is no folder that can be read, a walk finds no source, two sources
// would write the same page, or a page's name is a folder of other pages.
bool MakePlan(const PlanRequest& request, Plan& plan);

bool IsStandardInput(const Plan& plan, const Page& page);
std::string SourceOf(const Plan& plan, const Page& page);  // "-" for standard input
std::string OutputOf(const Plan& plan, const Page& page);  // "-" for standard output

// The page's path below the output folder (with -d only).
std::string UnderOutputDir(const Plan& plan, const Page& page);

// Pages a thread writes into one folder before it takes other work: enough
// that threads seldom meet in a folder, few enough that none is left with a
// long tail.
inline constexpr std::size_t kMostPagesInABatch = 64;

// The pages in runs that write into one folder, at most `most` pages a run:
// the end of each run, the last one the number of pages. Threads that work
// in folders of their own do not wait for each other's folder locks.
std::vector<std::size_t> FolderBatches(const Plan& plan, std::size_t most);

// The index page in the output folder.
std::string IndexPath(const std::string& outputDir);
