#pragma once
// The command line's words, read into what a run is asked to do.

#include <string>
#include <vector>

#include "cli/page_format.h"

struct Arguments {
    PageFormat format;
    bool lf = false;                      // --lf, which --no-crlf excludes; taken into the format once all is read
    std::string keywords;                 // empty: look in the usual places
    std::vector<std::string> sources;     // files and folders as given; "-" is standard input
    std::string outputFile;               // -o: the one page's name ("-" standard output); empty: none
    std::string outputDir;                // -d: pages go under it; empty: beside their sources
    bool recursive = false;               // -r: folders are walked
    std::vector<std::string> extensions;  // of the files a walk takes, without the dot
    unsigned jobs = 0;                    // files converted at once; 0: one per online core
    bool index = false;                   // --index: an index page in outputDir
    bool site = false;                    // --site: a browsable site in outputDir
    bool names = false;                   // --names: with site, names linked to their definitions
    std::vector<std::string> excludes;    // --exclude: globs of paths below a folder that no walk takes
    std::vector<std::string> includeFolders;  // -I: where a site looks for included headers, as given
    bool strict = false;                  // --strict: what a walk leaves out fails the run
    bool force = false;                   // --force: files in outputDir that no run listed are adopted
    bool quiet = false;                   // -q: no progress line, no summary
    bool verbose = false;                 // -v: name the keyword list and each page written
};

enum class ParseResult { run, done, usageError };

// Fills `arguments` from argv, the defaults resolved. `done` when --help or --version has been
// answered on standard output; `usageError` when a word makes no sense, which
// has been said on standard error.
ParseResult ParseArguments(int argc, char** argv, Arguments& arguments);
