#pragma once
// What a run converts and where each page goes: the files named, the sources
// found by walking folders, each one's output path, and the check that no
// two sources would write the same page.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct Arguments;

// One word of the command line: a file, or a folder whose sources are walked.
struct Root {
    std::string source;  // what its pages' source paths begin with
    std::string output;  // what their output paths begin with; with `named`, the whole output path
    bool named = false;  // one page with an output of its own: -o, or "-" for standard output
    bool walked = false;   // a folder walked with -r: its sources are read only inside it
    std::string realPath{};  // of a walked folder, links resolved
};

struct Page {
    std::uint32_t root = 0;
    std::string relative;    // the source path after its root's `source`
    std::uint64_t size = 0;  // of the source, when the plan was asked for sizes
};

struct Plan {
    std::vector<Root> roots;
    std::vector<Page> pages;  // in the order given, each folder's sources sorted by name
    std::string suffix;       // ".html" or ".txt"
    bool walkFailed = false;  // a folder could not be read; said on standard error
    std::size_t leftOut = 0;  // files and folders a walk did not take, each named on standard error
    std::vector<dev_t> treeDevices;  // of the folders walked: the only file systems a walk reads
    bool ordered = false;     // a page reads or rewrites another's output: one after another
};

// Plans the run. Without -r every word is a file, as before; with it, each
// folder is walked for files with a listed extension, leaving out hidden
// files and folders, linked folders, pages of an earlier run, the output
// folder, links to files out of the walked folder and folders of the system
// (/proc, /sys, /dev). `withSizes` costs one stat per source. False (and
// said on standard error) when a folder named cannot be walked or gives no
// source, or when two sources would write the same page: nothing may be
// written.
bool MakePlan(const Arguments& arguments, bool withSizes, Plan& plan);

bool IsStandardInput(const Plan& plan, const Page& page);
std::string SourceOf(const Plan& plan, const Page& page);  // "-" for standard input
std::string OutputOf(const Plan& plan, const Page& page);  // "-" for standard output

// The page's path below the output folder (with -d only).
std::string UnderOutputDir(const Plan& plan, const Page& page);

// The pages in runs that write into one folder, at most `most` pages a run:
// the end of each run, the last one the number of pages. Threads that work
// in folders of their own do not wait for each other's folder locks.
std::vector<std::size_t> FolderBatches(const Plan& plan, std::size_t most);

// The index page in the output folder.
std::string IndexPath(const std::string& outputDir);
