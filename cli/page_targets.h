#pragma once
// Where each page of a planned run goes, and the look at those places that
// comes before anything is written.

#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/output_target.h"
#include "cli/page_format.h"
#include "cli/plan.h"

struct Arguments;
class OutputFolder;

class PageTargets {
public:
    // `output` is the run's output folder (-d), held open; null without one.
    PageTargets(const Arguments& arguments, const Plan& plan, const OutputFolder* output);

    // Nothing for standard output. `page` is one of the plan's.
    std::optional<PageTarget> Of(const Page& page) const;
    PageTarget Index() const;
    // A file of the run's own at `path` below the output folder.
    PageTarget InOutputFolder(const std::string& path) const;

    // The page `target` was written. A run kept in order (one thread) may
    // write one page twice, from a source named twice: the second replaces
    // the first.
    void Wrote(const PageTarget& target);

    // Names each page whose name a folder holds, and in an output folder
    // without a manifest the files at the pages' names, which no run listed;
    // false when so, and nothing may be written. Notes the names that are
    // free (PageTarget::seenFree). Looks on up to `threads` threads at once;
    // not at the pages marked in `unwritten` (by page, or none), which the
    // run is not going to write.
    bool Check(unsigned threads, std::span<const char> unwritten = {});

private:
    PageTarget InOutput(std::string below, std::string name) const;
    std::optional<PageTarget> Place(const Page& page) const;

    const Arguments& m_arguments;
    const Plan& m_plan;
    const OutputFolder* m_output;
    std::unordered_set<std::string> m_written;  // by a run kept in order
    std::vector<bool> m_seenFree;                // by page, once checked
    bool m_indexSeenFree = false;
};

// The flags that shaped the pages of a run, as a manifest lists them.
std::string FormatText(const PageFormat& format);
