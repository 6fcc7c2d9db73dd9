// varnim: converts C and C++ sources into color-marked HTML, as the dialog
// does, for use from a shell; whole trees at once, on every core.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/convert_page.h"
#include "cli/index_page.h"
#include "cli/jobs.h"
#include "cli/keywords.h"
#include "cli/progress.h"
#include "cli/source_tree.h"
#include "convert/keyword_table.h"

namespace {

// Pages a thread writes into one folder before it takes other work: enough
// that threads seldom meet in a folder, few enough that none is left with a
// long tail.
constexpr std::size_t kMostPagesInABatch = 64;

std::string Shown(const std::string& output) { return output == "-" ? "standard output" : output; }

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Converts every page of the plan and writes the index; true when all was written.
bool Publish(const Arguments& arguments, const Plan& plan, bool progressShown) {
    std::uint64_t bytes = 0;
    for (const auto& page : plan.pages) bytes += page.size;
    Progress progress(progressShown, plan.pages.size(), bytes);
    std::vector<PageResult> results(plan.pages.size());
    std::vector<IndexEntry> index;
    std::size_t written = 0;
    const bool toDir = !arguments.outputDir.empty();

    const auto convert = [&](std::size_t i) {
        const Page& page = plan.pages[i];
        results[i] = ConvertPage(SourceOf(plan, page), OutputOf(plan, page), arguments.options, toDir);
        progress.Done(page.size);
    };
    const auto report = [&](std::size_t i) {
        const Page& page = plan.pages[i];
        PageResult result = std::move(results[i]);
        if (result.written) {
            ++written;
            if (arguments.verbose) result.messages += "varnim: wrote " + Shown(OutputOf(plan, page)) + "\n";
            if (arguments.index) index.push_back({UnderOutputDir(plan, page), FileName(page.relative), page.size, result.lines});
        }
        progress.Say(result.messages);
    };
    const unsigned jobs = plan.ordered ? 1 : arguments.jobs ? arguments.jobs : OnlineCores();
    RunJobs(FolderBatches(plan, kMostPagesInABatch), jobs, convert, report);

    bool indexWritten = true;
    if (arguments.index) {
        const std::string path = IndexPath(arguments.outputDir);
        PageResult result = WritePage(path, IndexPage(std::move(index)), true);
        if (result.written && arguments.verbose) result.messages += "varnim: wrote " + path + "\n";
        progress.Say(result.messages);
        indexWritten = result.written;
    }
    progress.Stop();
    if (!arguments.quiet && (progress.Appeared() || arguments.verbose)) progress.Say(progress.Summary(written));
    return written == plan.pages.size() && indexWritten && !plan.walkFailed;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    switch (ParseArguments(argc, argv, arguments)) {
    case ParseResult::run: break;
    case ParseResult::done: return 0;
    case ParseResult::usageError: return 2;
    }
    std::string keywords;
    if (!LoadKeywords(arguments.keywords, keywords)) return 1;
    if (arguments.verbose) {
        const std::size_t entries = KeywordEntries();
        std::fprintf(stderr, "varnim: keywords from %s, %zu %s\n", keywords.c_str(), entries, entries == 1 ? "entry" : "entries");
    }

    const bool progressShown = !arguments.quiet && ::isatty(STDERR_FILENO);
    Plan plan;
    const bool ok = MakePlan(arguments, progressShown || arguments.index || arguments.verbose, plan) &&
                    Publish(arguments, plan, progressShown);
    FreeKeywordTable();
    return ok ? 0 : 1;
}
