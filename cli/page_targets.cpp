#include "cli/page_targets.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "cli/arguments.h"
#include "cli/jobs.h"
#include "cli/messages.h"
#include "cli/output_folder.h"
#include "cli/printable_name.h"
#include "cli/standard_stream.h"

namespace {

std::string FolderPart(const std::string& relative) { return relative.substr(0, relative.rfind('/') + 1); }
std::string NamePart(const std::string& relative) { return relative.substr(relative.rfind('/') + 1); }

std::string WithSlash(const std::string& path) { return path.ends_with('/') ? path : path + "/"; }

}  // namespace

PageTargets::PageTargets(const Arguments& arguments, const Plan& plan, const OutputFolder* output)
    : m_arguments(arguments), m_plan(plan), m_output(output) {}

PageTarget PageTargets::InOutput(std::string below, std::string name) const {
    PageTarget target;
    target.base = &m_output->Root();
    target.basePath = WithSlash(m_output->Path());
    target.makeFolders = true;
    target.mayReplace = m_arguments.force || m_output->Listed().Find(below + name) || m_written.contains(below + name);
    target.hashSource = true;
    target.below = std::move(below);
    target.name = std::move(name);
    return target;
}

std::optional<PageTarget> PageTargets::Of(const Page& page) const {
    const Root& root = m_plan.roots[page.root];
    if (root.named) {
        if (IsStandardStream(root.output)) return std::nullopt;
        return PageAt(root.output);
    }
    const std::string name = NamePart(page.relative) + m_plan.suffix;
    if (m_output) return InOutput(FolderPart(page.relative), name);
    if (root.output.empty()) return PageAt(page.relative + m_plan.suffix);  // beside a file named
    PageTarget target;  // beside a source found by a walk
    target.basePath = root.output;
    target.walked = root.bounds.rootId;
    target.below = FolderPart(page.relative);
    target.name = name;
    return target;
}

PageTarget PageTargets::Index() const { return InOutput("", "index.html"); }

PageTarget PageTargets::InOutputFolder(const std::string& path) const { return InOutput(FolderPart(path), NamePart(path)); }

void PageTargets::Wrote(const PageTarget& target) {
    if (m_plan.ordered && m_output) m_written.insert(target.below + target.name);
}

bool PageTargets::Check(unsigned threads) const {
    enum class Found : char { nothing, folder, unlisted };
    // Pages of one folder come together: each folder is looked for once.
    struct Looking {
        std::optional<std::string> openedPath;
        Folder opened;
        bool openedExists = false;
    };
    const auto look = [](Looking& looking, const PageTarget& target) {
        const std::string folderPath = target.basePath + target.below;
        if (folderPath != looking.openedPath) {
            looking.openedPath = folderPath;
            Folder base;
            const Folder* from = target.base;
            if (!from) from = Folder::Open(target.basePath, base) ? nullptr : &base;
            looking.openedExists = from && !from->Below(target.below, false, looking.opened);
        }
        struct stat info {};
        std::error_code error;
        if (!looking.openedExists || !looking.opened.Look(target.name, info, error)) return Found::nothing;  // the page's own failure says why
        if (S_ISDIR(info.st_mode)) return Found::folder;
        return target.mayReplace ? Found::nothing : Found::unlisted;
    };
    // The pages' names are looked at on several threads, a batch of one folder's at a time.
    std::vector<Found> found(m_plan.pages.size());
    const std::vector<std::size_t> batches = FolderBatches(m_plan, kMostPagesInABatch);
    std::vector<std::size_t> ends(batches.size());
    for (std::size_t i = 0; i < ends.size(); ++i) ends[i] = i + 1;
    RunJobs(
        ends, threads,
        [&](std::size_t batch) {
            Looking looking;
            for (std::size_t i = batch == 0 ? 0 : batches[batch - 1]; i < batches[batch]; ++i)
                if (const auto target = Of(m_plan.pages[i])) found[i] = look(looking, *target);
        },
        [](std::size_t) {});
    std::size_t unlisted = 0;
    bool clash = false;
    const auto count = [&](Found what, const PageTarget& target, const std::string& source) {
        if (what == Found::folder) {
            Complain(target.Path(), "is a folder, where the page of " + source + " would go");
            clash = true;
        }
        unlisted += what == Found::unlisted;
    };
    for (std::size_t i = 0; i < m_plan.pages.size(); ++i)
        if (found[i] != Found::nothing) count(found[i], *Of(m_plan.pages[i]), PrintableName(SourceOf(m_plan, m_plan.pages[i])));
    if (m_arguments.index) {
        Looking looking;
        count(look(looking, Index()), Index(), "the index");
    }
    if (unlisted && m_output && !m_output->HasManifest()) {
        Complain(m_output->Path(), "holds " + std::to_string(unlisted) + (unlisted == 1 ? " file" : " files") +
                                       " at the names of its pages, but no list of what varnim wrote there; "
                                       "--force replaces them");
        clash = true;
    }
    if (clash) std::fputs("varnim: nothing written\n", stderr);
    return !clash;
}

std::string FormatText(const PageFormat& format) {
    std::string text;
    const auto add = [&text](const std::string& word) { text += (text.empty() ? "" : " ") + word; };
    if (format.page.breakTag) add("--br");
    if (format.page.lineEnd == LineEnd::none) add("--no-crlf");
    if (format.page.lineEnd == LineEnd::lf) add("--lf");
    if (!format.page.htmlPage) add("--fragment");
    if (!format.encoding.empty()) add("--from=" + format.encoding);
    else if (!format.page.charset.empty()) add("--charset=" + format.page.charset);
    if (format.page.lineNumbers) add("--line-numbers");
    if (format.page.css) add(format.page.styleSheet.empty() ? "--css" : "--css=" + format.page.styleSheet);
    if (format.compilerRules) add("--c-rules");
    return text;
}
