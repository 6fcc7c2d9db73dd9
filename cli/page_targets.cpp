/*
 * Turns each planned page into the place it is written to, and looks at those places before a run
 * writes. Place derives a target from the page's root and path, and Check looks at the targets
 * folder by folder on several threads, then complains in page order on one. What Check finds free
 * is kept by page number, and Of and Index add it to the targets they hand out later, so Check has
 * to come before them for the note to be there. In an ordered run, Wrote feeds back into the
 * targets which names may be replaced.
 */
#include "cli/page_targets.h"

#include <sys/stat.h>

#include <cstdio>

#include "cli/arguments.h"
#include "cli/jobs.h"
#include "cli/messages.h"
#include "cli/output_folder.h"
#include "cli/printable_name.h"
#include "cli/standard_stream.h"

namespace {

// Both rely on rfind giving npos without a slash, where npos + 1 is 0: "a/b.c" splits into "a/"
// and "b.c", while "b.c" gives an empty folder and the whole name.
std::string FolderPart(const std::string& relative) { return relative.substr(0, relative.rfind('/') + 1); }
std::string NamePart(const std::string& relative) { return relative.substr(relative.rfind('/') + 1); }

std::string WithSlash(const std::string& path) { return path.ends_with('/') ? path : path + "/"; }

}  // namespace

// Only references and a pointer are kept, so the arguments, plan and output folder must outlive
// this object.
PageTargets::PageTargets(const Arguments& arguments, const Plan& plan, const OutputFolder* output)
    : m_arguments(arguments), m_plan(plan), m_output(output) {}

// Needs an output folder: m_output is used without a test, so Index and InOutputFolder need one
// too.
PageTarget PageTargets::InOutput(std::string below, std::string name) const {
    PageTarget target;
    target.base = &m_output->Root();
    target.basePath = WithSlash(m_output->Path());
    target.makeFolders = true;
    // Joined before `below` and `name` are moved from; the manifest and m_written are both
    // searched by this whole path.
    const std::string path = below + name;
    target.mayReplace = m_arguments.force || m_output->Listed().Find(path) || m_written.contains(path);
    target.hashSource = true;
    target.below = std::move(below);
    target.name = std::move(name);
    return target;
}

std::optional<PageTarget> PageTargets::Of(const Page& page) const {
    std::optional<PageTarget> target = Place(page);
    // The page's number comes from its address, so `page` must be an element of the plan's own
    // vector, not a copy. Until Check has filled m_seenFree the size test fails and the target
    // stays as Place made it.
    const auto at = static_cast<std::size_t>(&page - m_plan.pages.data());
    if (target && at < m_seenFree.size()) target->seenFree = m_seenFree[at];
    return target;
}

// The order of the cases matters: a named output wins over the output folder, which wins over a
// place beside the source. With the suffix ".html", "a/b.c" goes to the folder "a/" under the name
// "b.c.html".
std::optional<PageTarget> PageTargets::Place(const Page& page) const {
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

PageTarget PageTargets::Index() const {
    PageTarget target = InOutput("", "index.html");
    target.seenFree = m_indexSeenFree;
    return target;
}

PageTarget PageTargets::InOutputFolder(const std::string& path) const { return InOutput(FolderPart(path), NamePart(path)); }

void PageTargets::Wrote(const PageTarget& target) {
    // The set has no lock, and InOutput reads it, so it is filled only in ordered runs, where
    // pages are written one after another.
    if (m_plan.ordered && m_output) m_written.insert(target.below + target.name);
}

bool PageTargets::Check(unsigned threads, std::span<const char> unwritten) {
    // `replaceable` also stands for pages not looked at and for lookups that failed: it raises no
    // complaint here and does not mark the name as free.
    enum class Found : char { free, replaceable, folder, unlisted };
    // Pages of one folder come together: each folder is looked for once, and
    // none below one that is missing.
    struct Looking {
        // Optional, so that even an empty folder path differs from "nothing opened yet".
        std::optional<std::string> openedPath;
        std::string missing;  // the last folder found missing
        Folder base;          // opened by its path, when the target holds none
        Folder below;
        const Folder* opened = nullptr;
        std::error_code openError;
    };
    const auto look = [](Looking& looking, const PageTarget& target) {
        const std::string folderPath = target.basePath + target.below;
        if (folderPath != looking.openedPath) {
            looking.openedPath = folderPath;
            looking.opened = target.base;
            // Folder paths below a base end in '/', so a missing "out/a/" rules out "out/a/b/" but
            // not "out/ab/".
            if (!looking.missing.empty() && folderPath.starts_with(looking.missing)) {
                looking.openError = std::make_error_code(std::errc::no_such_file_or_directory);
            } else {
                looking.openError.clear();
                if (!looking.opened) {
                    looking.openError = Folder::Open(target.basePath, looking.base);
                    looking.opened = &looking.base;
                }
                if (!looking.openError && !target.below.empty()) {
                    looking.openError = looking.opened->Below(target.below, false, looking.below);
                    looking.opened = &looking.below;
                }
                if (looking.openError == std::errc::no_such_file_or_directory) looking.missing = folderPath;
            }
        }
        // Where the folder cannot be opened, the page's own failure says why.
        if (looking.openError)
            return looking.openError == std::errc::no_such_file_or_directory ? Found::free : Found::replaceable;
        struct stat info {};
        std::error_code error;
        if (!looking.opened->Look(target.name, info, error)) return error ? Found::replaceable : Found::free;
        // Tested before mayReplace, as a folder at the name stops the run even with --force.
        if (S_ISDIR(info.st_mode)) return Found::folder;
        return target.mayReplace ? Found::replaceable : Found::unlisted;
    };
    // The pages' names are looked at on several threads, a batch of one
    // folder's at a time, and what was found is said in the pages' order.
    std::vector<Found> found(m_plan.pages.size(), Found::replaceable);
    const std::vector<std::size_t> batches = FolderBatches(m_plan, kMostPagesInABatch);
    ForEachJob(batches.size(), threads, [&](std::size_t batch) {
        Looking looking;
        // Each entry of `batches` is an end: with ends 64 and 70, the second batch takes pages 64
        // to 69. Each batch has its own Looking, so threads share no open folder, and each writes
        // only its own pages' elements of `found`.
        for (std::size_t i = batch == 0 ? 0 : batches[batch - 1]; i < batches[batch]; ++i)
            if (i >= unwritten.size() || !unwritten[i])
                if (const auto target = Place(m_plan.pages[i])) found[i] = look(looking, *target);
    });
    std::size_t unlisted = 0;
    bool clash = false;
    const auto say = [&](Found what, const PageTarget& target, const Page* page) {
        if (what == Found::folder) {
            const std::string source = page ? PrintableName(SourceOf(m_plan, *page)) : "the index";
            Complain(target.Path(), "is a folder, where the page of " + source + " would go");
            clash = true;
        }
        unlisted += what == Found::unlisted;
    };
    // Filled on one thread after the jobs: vector<bool> packs its elements into shared words,
    // which threads could not write side by side.
    m_seenFree.assign(m_plan.pages.size(), false);
    for (std::size_t i = 0; i < m_plan.pages.size(); ++i) {
        // Place surely gives a target here, since `found` leaves its first value only for pages
        // that have one.
        if (found[i] == Found::folder || found[i] == Found::unlisted) say(found[i], *Place(m_plan.pages[i]), &m_plan.pages[i]);
        m_seenFree[i] = found[i] == Found::free;
    }
    // The index is looked at after the pages, with a Looking of its own, and counts towards the
    // same clash and unlisted total.
    if (m_arguments.index) {
        Looking looking;
        const PageTarget index = Index();
        const Found what = look(looking, index);
        say(what, index, nullptr);
        m_indexSeenFree = what == Found::free;
    }
    // Unlisted files stop the run only if the output folder has no manifest. With one, their
    // targets still carry mayReplace as false.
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
    // Puts a space before each word but the first, so LF line ends and fragments give "--lf
    // --fragment".
    const auto add = [&text](const std::string& word) { text += (text.empty() ? "" : " ") + word; };
    if (format.page.breakTag) add("--br");
    if (format.page.lineEnd == LineEnd::none) add("--no-crlf");
    if (format.page.lineEnd == LineEnd::lf) add("--lf");
    if (!format.page.htmlPage) add("--fragment");
    // An encoding hides the charset: when both are set, only --from is listed.
    if (!format.encoding.empty()) add("--from=" + format.encoding);
    else if (!format.page.charset.empty()) add("--charset=" + format.page.charset);
    if (format.page.lineNumbers) add("--line-numbers");
    if (format.page.css) add(format.page.styleSheet.empty() ? "--css" : "--css=" + format.page.styleSheet);
    if (format.compilerRules) add("--c-rules");
    return text;
}
