// varnim: converts C and C++ sources into color-marked HTML, as the dialog
// does, for use from a shell; whole trees at once, on every core.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/convert_page.h"
#include "cli/index_page.h"
#include "cli/jobs.h"
#include "cli/keywords.h"
#include "cli/messages.h"
#include "cli/output_target.h"
#include "cli/plan.h"
#include "cli/printable_name.h"
#include "cli/progress.h"
#include "cli/run_files.h"
#include "cli/standard_stream.h"
#include "convert/keyword_set.h"
#include "file/posix_file.h"

namespace {

// Pages a thread writes into one folder before it takes other work: enough
// that threads seldom meet in a folder, few enough that none is left with a
// long tail.
constexpr std::size_t kMostPagesInABatch = 64;

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Converts every page of the plan and writes the index; true when all was written.
bool Publish(const Arguments& arguments, const Plan& plan, const KeywordSet& keywords, const OutputTarget& target,
             bool progressShown) {
    std::uint64_t bytes = 0;
    for (const auto& page : plan.pages) bytes += page.size;
    Progress progress(progressShown, plan.pages.size(), bytes);
    std::vector<PageResult> results(plan.pages.size());
    std::vector<IndexEntry> index;
    std::size_t written = 0;

    const auto convert = [&](std::size_t i) {
        const Page& page = plan.pages[i];
        results[i] = ConvertPage(SourceOf(plan, page), OutputOf(plan, page), arguments.format, keywords, target);
        progress.Done(page.size);
    };
    const auto report = [&](std::size_t i) {
        const Page& page = plan.pages[i];
        PageResult result = std::move(results[i]);
        if (result.written) {
            ++written;
            if (arguments.verbose) result.messages += "varnim: wrote " + OutputName(OutputOf(plan, page)) + "\n";
            if (arguments.index) index.push_back({UnderOutputDir(plan, page), FileName(page.relative), page.size, result.lines});
        }
        progress.Say(result.messages);
    };
    const unsigned jobs = plan.ordered ? 1 : arguments.jobs ? arguments.jobs : OnlineCores();
    RunJobs(FolderBatches(plan, kMostPagesInABatch), jobs, convert, report);

    bool indexWritten = true;
    if (arguments.index) {
        const std::string path = IndexPath(arguments.outputDir);
        PageResult result = WritePage(path, IndexPage(std::move(index)), target);
        if (result.written && arguments.verbose) result.messages += "varnim: wrote " + OutputName(path) + "\n";
        progress.Say(result.messages);
        indexWritten = result.written;
    }
    progress.Stop();
    if (!arguments.quiet && (progress.Appeared() || arguments.verbose)) progress.Say(progress.Summary(written));
    return written == plan.pages.size() && indexWritten && !plan.walkFailed;
}

PlanRequest RequestOf(const Arguments& arguments) {
    return {arguments.sources,    arguments.outputFile,                  arguments.outputDir, arguments.recursive,
            arguments.extensions, arguments.format.page.htmlPage,    arguments.index};
}

// False, with a message, when standard output did not take all that was written to it.
bool StandardOutputWritten() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    Complain("standard output", "write failed: " + LastError().message());
    return false;
}

// A standard descriptor that the caller closed is opened on /dev/null, so
// that no file of the run is given its number: messages or a page would
// land in it.
void OpenClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) ::close(opened);  // a lower number was free after all
    }
}

}  // namespace

int main(int argc, char** argv) {
    OpenClosedStandardDescriptors();
    Arguments arguments;
    switch (ParseArguments(argc, argv, arguments)) {
    case ParseResult::run: break;
    case ParseResult::done: return StandardOutputWritten() ? 0 : 1;
    case ParseResult::usageError: return 2;
    }
    std::string keywordList;
    KeywordSet keywords;
    RunFiles runFiles;  // no page may replace one of them
    if (!LoadKeywords(arguments.keywords, keywordList, runFiles, keywords)) return 1;
    if (arguments.verbose) {
        const std::size_t entries = keywords.Entries();
        std::fprintf(stderr, "varnim: keywords from %s, %zu %s\n", PrintableName(keywordList).c_str(), entries,
                     entries == 1 ? "entry" : "entries");
    }

    const bool progressShown = !arguments.quiet && ::isatty(STDERR_FILENO);
    Plan plan;
    bool ok = MakePlan(RequestOf(arguments), plan);
    if (ok) {
        for (const auto& page : plan.pages)
            if (page.found) runFiles.Add(page.id, RunFiles::Role::source);
        ok = Publish(arguments, plan, keywords, OutputTarget(std::move(runFiles), arguments.outputDir), progressShown);
    }
    return ok && StandardOutputWritten() ? 0 : 1;
}
