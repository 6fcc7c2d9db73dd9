#pragma once
// A site: every source of the plan as a page with a slim header and links to
// the headers it includes, a page for every folder, the search's pieces and
// the site's own style sheet and script, all under the output folder.

struct Arguments;
struct Plan;
class KeywordSet;
class OutputTarget;

// Publishes the plan; true when all was written. Nothing is written when an
// include folder lies in no folder of the run.
bool PublishSite(const Arguments& arguments, const Plan& plan, const KeywordSet& keywords, const OutputTarget& target,
                 bool progressShown);
