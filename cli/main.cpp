// varnim: converts C and C++ sources into color-marked HTML, as the dialog
// does, for use from a shell; whole trees at once, on every core.

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/convert_page.h"
#include "cli/index_page.h"
#include "cli/jobs.h"
#include "cli/keywords.h"
#include "cli/manifest.h"
#include "cli/messages.h"
#include "cli/output_folder.h"
#include "cli/output_target.h"
#include "cli/page_targets.h"
#include "cli/plan.h"
#include "cli/printable_name.h"
#include "cli/progress.h"
#include "cli/site/publish_site.h"
#include "cli/run_files.h"
#include "cli/standard_stream.h"
#include "convert/keyword_set.h"
#include "file/posix_file.h"

namespace {

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What a run is asked and has found, for the pages' write.
struct Run {
    const Arguments& arguments;
    const Plan& plan;
    const KeywordSet& keywords;
    const OutputTarget& target;
    ContentHash keywordsHash{};
    OutputFolder* output;  // with -d: the target's
};

// The index of all that the output folder's manifest lists, itself listed once written.
bool WriteIndex(const Run& run, const PageTargets& targets, Progress& progress) {
    std::vector<IndexEntry> index;
    const PageTarget target = targets.Index();
    const std::string indexPath = target.below + target.name;
    for (const auto& entry : run.output->Listed().Entries())
        if (!entry.source.empty() && entry.path != indexPath)
            index.push_back({entry.path, FileName(entry.source), entry.size, static_cast<std::size_t>(entry.lines)});
    PageResult result = WritePage(target, IndexPage(std::move(index)), run.target);
    if (result.written) {
        run.output->Note({.path = indexPath});
        run.output->List({{.path = indexPath}});
        if (run.arguments.verbose) result.messages += "varnim: wrote " + OutputName(target.Path()) + "\n";
    }
    progress.Say(result.messages);
    return result.written;
}

// Each thread holds a few descriptors at once (the source, the page, the
// file it replaces, their folders): no more threads than the limit on open
// descriptors allows run at once.
// The threads that -j asks for, as many as the descriptors allow.
unsigned ThreadsFor(const Arguments& arguments) {
    const unsigned asked = arguments.jobs ? arguments.jobs : OnlineCores();
    constexpr rlim_t kPerThread = 6;
    constexpr rlim_t kForTheRun = 16;  // standard streams, the output folder, its lock
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return asked;
    const rlim_t most = limit.rlim_cur > kForTheRun + kPerThread ? (limit.rlim_cur - kForTheRun) / kPerThread : 1;
    return static_cast<unsigned>(std::min<rlim_t>(asked, most));
}

unsigned JobsFor(const Arguments& arguments, const Plan& plan) { return plan.ordered ? 1 : ThreadsFor(arguments); }

// Converts every page of the plan and writes the index; true when all was written.
bool Publish(const Run& run, PageTargets& targets, bool progressShown) {
    const Arguments& arguments = run.arguments;
    const Plan& plan = run.plan;
    std::uint64_t bytes = 0;
    for (const auto& page : plan.pages) bytes += page.size;
    Progress progress(progressShown, plan.pages.size(), bytes);
    std::vector<PageResult> results(plan.pages.size());
    std::vector<ManifestEntry> written;
    std::size_t pagesWritten = 0;
    std::size_t pagesLeftOut = 0;
    const SharedText options(FormatText(arguments.format));
    // Pages after one that standard output did not take are not tried: the
    // same failure would be said again for each.
    std::atomic<bool> standardOutputFailed{false};
    const auto listed = [&](const Page& page, const PageTarget& target, const PageResult& result) {
        return ManifestEntry{target.below + target.name, SourceOf(plan, page), result.sourceHash, result.size,
                             result.lines, options, run.keywordsHash};
    };

    const auto convert = [&](std::size_t i) {
        const Page& page = plan.pages[i];
        const Root& root = plan.roots[page.root];
        const std::optional<PageTarget> target = targets.Of(page);
        if (!target && standardOutputFailed) return;  // said once already
        const TreeBounds* bounds = root.bounds.realPath.empty() ? nullptr : &root.bounds;
        results[i] = ConvertPage(SourceOf(plan, page), target ? &*target : nullptr, arguments.format, run.keywords,
                                 run.target, bounds);
        if (run.output && target && results[i].written) run.output->Note(listed(page, *target, results[i]));
        progress.Done(page.size);
    };
    const auto report = [&](std::size_t i) {
        const Page& page = plan.pages[i];
        const std::optional<PageTarget> target = targets.Of(page);
        PageResult result = std::move(results[i]);
        pagesLeftOut += result.leftOut;
        if (!target && !result.written) standardOutputFailed = true;
        if (result.written) {
            ++pagesWritten;
            if (arguments.verbose)
                result.messages += "varnim: wrote " + OutputName(target ? target->Path() : std::string(kStandardStream)) + "\n";
            if (target) targets.Wrote(*target);
            if (run.output && target) written.push_back(listed(page, *target, result));
        }
        progress.Say(result.messages);
    };
    RunJobs(FolderBatches(plan, kMostPagesInABatch), JobsFor(arguments, plan), convert, report);

    bool indexWritten = true;
    if (run.output) {
        run.output->List(std::move(written));  // the index shows what the manifest lists
        if (arguments.index) indexWritten = WriteIndex(run, targets, progress);
        indexWritten = run.output->Save(plan.started) && indexWritten;
    }
    progress.Stop();
    if (!arguments.quiet && (progress.Appeared() || arguments.verbose)) progress.Say(progress.Summary(pagesWritten));
    const bool allWritten = pagesWritten + pagesLeftOut == plan.pages.size();
    const bool noneLeftOut = plan.leftOut + pagesLeftOut == 0;
    return allWritten && indexWritten && !plan.walkFailed && (noneLeftOut || !arguments.strict);
}

// The real paths of the folders walked.
std::vector<std::string> WalkedFolders(const Plan& plan) {
    std::vector<std::string> folders;
    for (const Root& root : plan.roots)
        if (!root.bounds.realPath.empty()) folders.push_back(root.bounds.realPath);
    return folders;
}

// Sources' sizes are shown by the progress line and the summary, and on the site's pages.
PlanRequest RequestOf(const Arguments& arguments, bool progressShown) {
    return {arguments.sources,    arguments.outputFile,                  arguments.outputDir, arguments.recursive,
            arguments.extensions, arguments.format.page.htmlPage,    arguments.index,  arguments.excludes,
            arguments.site || progressShown || arguments.verbose, ThreadsFor(arguments)};
}

// The sources of the run, no page may replace one: gathered the first time a
// page would replace a file, if ever (a run that keeps its pages never
// does), from the walk's looks, or a stat where the walk did not look.
void AddSources(const Plan& plan, RunFiles& runFiles) {
    runFiles.AddSourcesLater([&plan] {
        std::vector<FileId> ids;
        for (const auto& page : plan.pages) {
            struct stat info {};
            if (page.looked ? page.found : ::stat(SourceOf(plan, page).c_str(), &info) == 0)
                ids.push_back(page.looked ? page.id : IdOf(info));
        }
        return ids;
    });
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

// Loads the keywords, makes the plan and writes its pages, then ends the
// process with the run's status.
[[noreturn]] void RunAndExit(const Arguments& arguments) {
    std::string keywordList;
    ContentHash keywordsHash{};
    KeywordSet keywords;
    RunFiles runFiles;  // no page may replace one of them
    if (!LoadKeywords(arguments.keywords, keywordList, keywordsHash, runFiles, keywords)) std::exit(1);
    if (arguments.verbose) {
        const std::size_t entries = keywords.Entries();
        std::fprintf(stderr, "varnim: keywords from %s, %zu %s\n", PrintableName(keywordList).c_str(), entries,
                     entries == 1 ? "entry" : "entries");
    }

    const bool progressShown = !arguments.quiet && ::isatty(STDERR_FILENO);
    Plan plan;
    bool ok = MakePlan(RequestOf(arguments, progressShown), plan);
    AddSources(plan, runFiles);
    OutputTarget target(std::move(runFiles));
    std::optional<std::vector<std::string>> includeFolders;
    if (ok && arguments.site) ok = (includeFolders = SiteIncludeFolders(arguments, plan, JobsFor(arguments, plan))).has_value();
    if (ok && !arguments.outputDir.empty())
        ok = target.TakeFolder(arguments.outputDir, arguments.force, WalkedFolders(plan), JobsFor(arguments, plan),
                               arguments.site ? SiteStandingKey(arguments, plan, keywordsHash, JobsFor(arguments, plan)) : std::nullopt) == OutputFolder::Opened::ok;
    PageTargets targets(arguments, plan, target.TakenFolder());
    ok = ok && (arguments.site || targets.Check(JobsFor(arguments, plan)));  // a site checks them once it knows what it keeps
    if (ok && arguments.site)
        ok = PublishSite(arguments, plan, std::move(*includeFolders), keywords,
                         {target, targets, *target.TakenFolder(), keywordsHash}, JobsFor(arguments, plan), progressShown);
    else if (ok)
        ok = Publish(Run{arguments, plan, keywords, target, keywordsHash, target.TakenFolder()}, targets, progressShown);
    const int status = ok && StandardOutputWritten() ? 0 : 1;
    // The run's tables (the plan's pages, the manifest's entries: some
    // hundred thousand strings on a large tree) go with the process: freed
    // one at a time they took longer than the rest of a run that keeps its
    // pages. Nothing else is left to do as they go.
    if (const OutputFolder* folder = target.TakenFolder()) folder->DropEmptyJournal();
    std::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    // A run's tables are made and dropped step after step. Memory freed is
    // kept for the next step: handed back and mapped again, each page's first
    // touch cost more than what the step did with it.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    OpenClosedStandardDescriptors();
    Arguments arguments;
    switch (ParseArguments(argc, argv, arguments)) {
    case ParseResult::run: break;
    case ParseResult::done: return StandardOutputWritten() ? 0 : 1;
    case ParseResult::usageError: return 2;
    }
    try {
        RunAndExit(arguments);
    } catch (const std::bad_alloc&) {
        // What a step had put in place is in the journal, for the next run;
        // each temporary file went with its owner.
        std::fputs("varnim: out of memory\n", stderr);
        return 1;
    }
}
