#pragma once
// A site: every source of the plan as a page with a slim header and links to
// the headers it includes, a page for every folder, the search's pieces and
// the site's own style sheet and script, all under the output folder.

#include <optional>
#include <string>
#include <vector>

#include "cli/content_hash.h"
#include "cli/output_folder.h"

struct Arguments;
struct Plan;
class KeywordSet;
class OutputTarget;
class PageTargets;

// Where a site's files go: the run's output folder, taken, and its manifest.
struct SiteOutput {
    const OutputTarget& target;
    PageTargets& targets;
    OutputFolder& folder;
    ContentHash keywordsHash;  // of the keyword list, as the manifest lists it
};

// The include folders (-I) as paths below the site's top. None, said on
// standard error, when one lies in no folder of the run, or when a source's
// page would take a folder page's name: then nothing may be written.
std::optional<std::vector<std::string>> SiteIncludeFolders(const Arguments& arguments, const Plan& plan, unsigned jobs);

// The key of a site run (StandingKey) that an unchanged site lets do
// nothing: the plan's sources with their stamps, the options and keyword
// list that shape the pages, and the files that such a run still looks at.
// None where that run would do more (with --names, or pages in a given
// order). Made on `jobs` threads.
std::optional<StandingKey> SiteStandingKey(const Arguments& arguments, const Plan& plan, const ContentHash& keywordsHash,
                                           unsigned jobs);

// Publishes the plan on `jobs` threads, listing every file written in the
// output folder's manifest; true when all was written. Looks at the pages'
// places (PageTargets::Check) first, but not at those of the pages that an
// earlier site's stamps keep. An output folder that stands as left
// (OutputFolder::StandsAsLeft) is left as it is.
bool PublishSite(const Arguments& arguments, const Plan& plan, std::vector<std::string> includeFolders,
                 const KeywordSet& keywords, const SiteOutput& output, unsigned jobs, bool progressShown);
