#include "cli/site/publish_site.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/convert_page.h"
#include "cli/index_page.h"
#include "cli/folder.h"
#include "cli/input_file.h"
#include "cli/manifest.h"
#include "cli/output_folder.h"
#include "cli/page_targets.h"
#include "cli/jobs.h"
#include "cli/messages.h"
#include "cli/names/site_names.h"
#include "cli/output_target.h"
#include "cli/plan.h"
#include "cli/printable_name.h"
#include "cli/progress.h"
#include "cli/utf8.h"
#include "file/exceptions.h"
#include "file/posix_file.h"
#include "cli/site/include_links.h"
#include "cli/site/search_pieces.h"
#include "cli/site/site_assets.h"
#include "cli/site/site_pages.h"
#include "convert/stream_converter.h"

namespace {

// Each number a link to its own line, drawn by the style sheet from a
// counter, so that a copy of the code never takes it.
const LineNumbers kSiteNumbers{"<a id=L", " href=#L", "></a>", 0};
constexpr std::string_view kNumberClose = "></a>";
constexpr std::size_t kBufferedText = 4096;
constexpr std::string_view kSiteOption = "--site";  // in the manifest's options of a site's pages

// The lines of the source `name` alone: the site writes the page around them
// once their end is known.
DocumentStyle SiteStyle(const PageFormat& format, std::string_view name, bool plain) {
    PageOptions page = format.page;
    if (format.compilerRules) page.rules = CompilerRulesFor(name);
    DocumentStyle style = StyleFor(page);
    style.header.clear();
    style.footer.clear();
    if (plain) style.markup = Markup{"", "", "", "", "", "", "", "", ""};
    style.lineNumbers = kSiteNumbers;
    return style;
}

std::string FolderKey(const std::string& path) {
    std::string key = std::filesystem::absolute(path).lexically_normal().string();
    if (!key.ends_with('/')) key += '/';
    return key;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The include folders as paths below the site's top; false, said, when one
// lies in no folder of the run.
bool IncludeFolders(const Arguments& arguments, std::vector<std::string>& folders) {
    std::vector<std::string> roots;
    for (const auto& source : arguments.sources)
        if (IsFolder(source)) roots.push_back(FolderKey(source));
    for (const auto& given : arguments.includeFolders) {
        const std::string key = FolderKey(given);
        bool found = false;
        for (const auto& root : roots) {
            if (!key.starts_with(root)) continue;
            folders.push_back(key.substr(root.size()));
            found = true;
            break;
        }
        if (!found) {
            Complain(given, "-I: is neither a folder FILE of the run nor inside one");
            std::fputs("varnim: nothing written\n", stderr);
            return false;
        }
    }
    return true;
}

// What the breadcrumbs start with: the one folder published, else "top".
SiteHeading HeadingOf(const Arguments& arguments) {
    SiteHeading heading{"top", arguments.sources};
    if (arguments.sources.size() == 1 && IsFolder(arguments.sources[0])) {
        std::string key = FolderKey(arguments.sources[0]);
        key.pop_back();
        const std::string name = key.substr(key.rfind('/') + 1);
        if (!name.empty()) heading.topName = name;
    }
    return heading;
}

// A source's page on the folder's page would share its name.
bool CheckFolderPageNames(const Plan& plan) {
    bool clash = false;
    for (const auto& page : plan.pages) {
        const std::string_view name = std::string_view(page.relative).substr(page.relative.rfind('/') + 1);
        if (name != "index") continue;
        Complain(OutputOf(plan, page), "would be written from both " + PrintableName(SourceOf(plan, page)) + " and the folder's page");
        clash = true;
    }
    if (clash) std::fputs("varnim: nothing written\n", stderr);
    return !clash;
}

struct SitePage {
    PageResult result;
    SiteSource facts;
    bool charsetNamed = true;  // the page declares one
    bool kept = false;         // an earlier site's page, as this run would write it
};

// What an earlier site in the output folder lets a run keep.
struct EarlierSite {
    std::string options;      // this run's, as its pages are listed
    ContentHash keywordsHash;
    bool samePaths = false;   // it had the pages that this run has: every include leads where it led
    mode_t umask = 0;
};

// What a run is asked and has found, and where its files go.
struct SiteRun {
    const Arguments& arguments;
    const Plan& plan;
    const KeywordSet& keywords;
    const OutputTarget& target;
    PageTargets& targets;
    OutputFolder& output;
    const SiteHeading heading;
    const IncludeResolver resolver;
    const EarlierSite earlier;
    SiteNames* const names;  // none: no links on names
};

std::vector<std::string> SitePaths(const Plan& plan) {
    std::vector<std::string> paths;
    paths.reserve(plan.pages.size());
    for (const auto& page : plan.pages) paths.push_back(page.relative);
    return paths;
}

std::uint32_t NumberOf(const Plan& plan, const Page& page) {
    return static_cast<std::uint32_t>(&page - plan.pages.data());
}

// The sources as ctags reads them.
std::vector<TagSource> TagSources(const Plan& plan) {
    std::vector<TagSource> sources;
    sources.reserve(plan.pages.size());
    for (const auto& page : plan.pages) sources.push_back({SourceOf(plan, page), page.size});
    return sources;
}

// Reads the source of the kept `page` as Convert does, for the uses of the
// names on it. A source that cannot be read or converted is said when its
// page is not written; here it adds no uses.
void CountUses(const PageFormat& format, const Plan& plan, const KeywordSet& keywords, SiteNames& names,
               const Page& page) {
    try {
        InputFile file;
        if (file.Open(SourceOf(plan, page), true)) return;
        const std::string name = page.relative.substr(page.relative.rfind('/') + 1);
        NameUseRecorder recorder(names.Names(), NumberOf(plan, page));
        StreamConverter converter(SiteStyle(format, name, false), keywords, [](std::string_view) {});
        converter.LinkWords(recorder);
        FeedSource(file.Lines(), converter, format.encoding);
        converter.Finish();
        names.AddUses(NumberOf(plan, page), recorder.TakeUses());
    } catch (const CFileException&) {
    } catch (const std::exception&) {
    }
}

// The page's lines are converted into memory first and the page around them
// written when their end is known: lines counted, bytes seen to be UTF-8 or not.
SitePage Convert(const SiteRun& run, const Page& page, const PageTarget& target) {
    SitePage site;
    const auto write = [&](CStdioFile& in, std::uint64_t size, CStdioFile& out, ContentHasher* hasher) -> std::size_t {
        site.facts = {page.relative, size, 0};
        const PageFormat& format = run.arguments.format;
        const bool plain = size > kPlainPageBytes;
        const DocumentStyle style = SiteStyle(format, page.relative.substr(page.relative.rfind('/') + 1), plain);
        // A thread keeps its buffer for the next page: no fresh memory to
        // fault in for each, no copy as the lines grow.
        thread_local std::string t_lines;
        std::string& lines = t_lines;
        lines.clear();
        lines.reserve(size * 5 / 2 + 4096);
        StreamConverter converter(style, run.keywords, [&lines](std::string_view bytes) { lines.append(bytes); });
        // A page's uses are counted as it is written; a plain page links none.
        std::optional<PageNameLinks> links;
        std::optional<NameUseRecorder> uses;
        if (run.names && !plain) converter.LinkWords(links.emplace(run.names->Map(), NumberOf(run.plan, page)));
        if (run.names && plain) converter.LinkWords(uses.emplace(run.names->Names(), NumberOf(run.plan, page)));
        FeedSource(in, converter, format.encoding, hasher);
        converter.Finish();
        site.facts.lines = converter.Lines();
        if (run.names) run.names->AddUses(NumberOf(run.plan, page), links ? links->TakeUses() : uses->TakeUses());

        std::string charset = format.page.charset;
        if (!format.encoding.empty() || IsUtf8(lines)) charset = "utf-8";
        site.charsetNamed = !charset.empty();
        LinkIncludes(lines, kNumberClose, page.relative, UpFrom(page.relative), run.resolver);
        out.WriteString(SourcePageHead(site.facts, run.heading, charset, style.lineEnd));
        if (run.names) out.WriteString(run.names->DefinedList(NumberOf(run.plan, page)));
        // The lines go out from their own buffer; the mark-up around them is buffered.
        WriteCode(lines, plain, style.lineEnd, [&out](std::string_view text) {
            if (text.size() > kBufferedText) out.Write(text);
            else out.WriteString(text);
        });
        out.WriteString(SourcePageFoot(style.lineEnd));
        return site.facts.lines;
    };
    const Root& root = run.plan.roots[page.root];
    const TreeBounds* bounds = root.bounds.realPath.empty() ? nullptr : &root.bounds;
    site.result = ConvertPage(SourceOf(run.plan, page), &target, write, run.target, bounds);
    return site;
}

bool MadeBySite(const ManifestEntry& entry) {
    return (" " + entry.options + " ").find(" " + std::string(kSiteOption) + " ") != std::string::npos;
}

// The flags that shaped the pages: a site's links depend on its include folders too.
std::string OptionsText(const Arguments& arguments, const SiteNames* names) {
    std::string text = FormatText(arguments.format) + " " + std::string(kSiteOption);
    if (names) text += " --names";
    for (const auto& folder : arguments.includeFolders) text += " -I=" + folder;
    return text;
}

// The options of the page of `page` as its manifest entry lists them: with
// names, what its links lead to too, so that a page is kept while that stays.
std::string ListedOptions(const SiteRun& run, const Page& page) {
    if (!run.names) return run.earlier.options;
    char digest[24];
    std::snprintf(digest, sizeof digest, " links=%016llx",
                  static_cast<unsigned long long>(run.names->LinksDigest(NumberOf(run.plan, page), SourceOf(run.plan, page))));
    return run.earlier.options + digest;
}

// The earlier site's entry of the page at `target`, when its page is what
// this run would write: made with the same `options` and keyword list, from a
// source of the same bytes, whose includes lead where they led (when pages
// came or went: a source that names no include), with the bits this run
// would give it.
const ManifestEntry* Kept(const SiteRun& run, const Page& page, const PageTarget& target, const std::string& options) {
    const ManifestEntry* old = run.output.Listed().Find(target.below + target.name);
    if (!old || old->options != options || old->keywordsHash != run.earlier.keywordsHash ||
        old->source != SourceOf(run.plan, page) || old->size != page.size)
        return nullptr;
    const std::string path = SourceOf(run.plan, page);
    struct stat source {};
    if (::stat(path.c_str(), &source) != 0 || !S_ISREG(source.st_mode) || static_cast<std::uint64_t>(source.st_size) != old->size)
        return nullptr;
    // The pages of a batch share their folder: a thread keeps it open for the
    // next page (the descriptors' table is the one lock that all threads meet at).
    thread_local const OutputFolder* t_output = nullptr;
    thread_local std::string t_below;
    thread_local Folder t_folder;
    if (t_output != &run.output || t_below != target.below || !t_folder) {
        t_output = nullptr;
        if (run.output.Root().Below(target.below, false, t_folder)) return nullptr;
        t_output = &run.output;
        t_below = target.below;
    }
    struct stat existing {};
    std::error_code why;
    if (!t_folder.Look(target.name, existing, why) || !S_ISREG(existing.st_mode) ||
        (existing.st_mode & 0777) != (((source.st_mode & 0777) | S_IWUSR) & ~run.earlier.umask))
        return nullptr;
    // A source that no one changed for a while before its page was written
    // (its change time, which no one can set back, seconds older than the
    // page) is the one the page was made from: not read again.
    constexpr time_t kSettled = 2;
    if (run.earlier.samePaths && source.st_ctim.tv_sec + kSettled < existing.st_mtim.tv_sec) return old;
    InputFile file;
    if (file.Open(path, true) || static_cast<std::uint64_t>(file.Info().st_size) != old->size) return nullptr;
    std::string bytes(old->size, '\0');
    if (::pread(file.Descriptor(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
        HashOfBytes(bytes) != old->sourceHash)
        return nullptr;
    if (!run.earlier.samePaths && bytes.find("include") != std::string::npos) return nullptr;
    return old;
}

// What an earlier site in the output folder lets this run keep.
EarlierSite EarlierSiteOf(const Arguments& arguments, const Plan& plan, const OutputFolder& output,
                          const ContentHash& keywordsHash, const SiteNames* names) {
    EarlierSite earlier{OptionsText(arguments, names), keywordsHash};
    std::vector<std::string> pages;  // the site's, then the earlier one's
    for (const auto& page : plan.pages) pages.push_back(page.relative + ".html");
    std::vector<std::string> listed;
    for (const auto& entry : output.Listed().Entries())
        if (!entry.source.empty() && MadeBySite(entry)) listed.push_back(entry.path);
    std::sort(pages.begin(), pages.end());
    std::sort(listed.begin(), listed.end());
    earlier.samePaths = pages == listed;
    earlier.umask = ::umask(0);  // read before any thread could make a file
    ::umask(earlier.umask);
    return earlier;
}

// Whether the file at `path` below the output folder, which its manifest
// lists, holds `text` already.
bool Holds(const SiteRun& run, const std::string& path, std::string_view text) {
    if (!run.output.Listed().Find(path)) return false;
    const std::size_t slash = path.rfind('/');
    Folder folder;
    if (run.output.Root().Below(slash == std::string::npos ? "" : path.substr(0, slash), false, folder)) return false;
    UniqueFd fd;
    fd.Reset(::openat(folder.Descriptor(), path.substr(slash + 1).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) != text.size())
        return false;
    std::string there(text.size(), '\0');
    return ::pread(fd.Get(), there.data(), there.size(), 0) == static_cast<ssize_t>(there.size()) && there == text;
}

// Writes a folder's page or a file of the site's own at `path` below the
// output folder, and lists it; one that holds `text` already stays as it is.
PageResult WriteOwn(const SiteRun& run, const std::string& path, std::string_view text) {
    if (Holds(run, path, text)) return {.written = true};
    PageResult result = WritePage(run.targets.InOutputFolder(path), text, run.target);
    if (result.written) run.output.Note({.path = path});
    return result;
}

}  // namespace

std::optional<std::vector<std::string>> SiteIncludeFolders(const Arguments& arguments, const Plan& plan) {
    std::vector<std::string> includeFolders;
    if (!IncludeFolders(arguments, includeFolders) || !CheckFolderPageNames(plan)) return std::nullopt;
    return includeFolders;
}

bool PublishSite(const Arguments& arguments, const Plan& plan, std::vector<std::string> includeFolders,
                 const KeywordSet& keywords, const SiteOutput& output, unsigned jobs, bool progressShown) {
    const std::vector<TagSource> tagSources = TagSources(plan);
    const std::unique_ptr<SiteNames> names =
        arguments.names ? SiteNames::Find(tagSources, SitePaths(plan), std::string(kSiteFolder), jobs, arguments.verbose)
                        : nullptr;
    if (names) {
        RunJobs(
            FolderBatches(plan, kMostPagesInABatch), jobs,
            [&](std::size_t i) { names->NoteOccurrences(static_cast<std::uint32_t>(i), SourceOf(plan, plan.pages[i])); },
            [](std::size_t) {});
        std::vector<bool> linked;
        for (const auto& page : plan.pages) linked.push_back(page.size <= kPlainPageBytes);
        names->MapPages(linked);
    }
    const SiteRun run{arguments,      plan,
                      keywords,       output.target,
                      output.targets, output.folder,
                      HeadingOf(arguments), IncludeResolver(SitePaths(plan), std::move(includeFolders)),
                      EarlierSiteOf(arguments, plan, output.folder, output.keywordsHash, names.get()),
                      names.get()};

    std::uint64_t bytes = 0;
    for (const auto& page : plan.pages) bytes += page.size;
    Progress progress(progressShown, plan.pages.size(), bytes);
    std::vector<SitePage> results(plan.pages.size());
    std::vector<SiteSource> written;
    std::vector<ManifestEntry> listed;
    std::unordered_set<std::string> made;  // every file this run wrote or tried to
    std::size_t pagesLeftOut = 0;
    std::vector<std::string> pageOptions(plan.pages.size());
    const auto entryOf = [&](const Page& page, const PageTarget& target, const PageResult& result) {
        return ManifestEntry{target.below + target.name, SourceOf(plan, page), result.sourceHash, result.size,
                             result.lines, pageOptions[NumberOf(plan, page)], output.keywordsHash};
    };
    const auto convert = [&](std::size_t i) {
        const Page& page = plan.pages[i];
        const PageTarget target = *run.targets.Of(page);
        pageOptions[i] = ListedOptions(run, page);
        if (const ManifestEntry* kept = Kept(run, page, target, pageOptions[i])) {
            if (names) CountUses(arguments.format, plan, keywords, *names, page);
            results[i].kept = true;
            results[i].facts = {page.relative, kept->size, kept->lines};
            progress.Done(page.size);
            return;
        }
        results[i] = Convert(run, page, target);
        if (results[i].result.written) run.output.Note(entryOf(page, target, results[i].result));
        progress.Done(page.size);
    };
    const auto report = [&](std::size_t i) {
        const Page& page = plan.pages[i];
        SitePage site = std::move(results[i]);
        pagesLeftOut += site.result.leftOut;
        const PageTarget target = *run.targets.Of(page);
        made.insert(target.below + target.name);
        if (site.kept) {
            written.push_back(std::move(site.facts));
        } else if (site.result.written) {
            run.targets.Wrote(target);
            listed.push_back(entryOf(page, target, site.result));
            written.push_back(std::move(site.facts));
            if (!site.charsetNamed)
                site.result.messages += MessageLine(SourceOf(plan, page),
                                                    "neither UTF-8 nor given a --charset: its page names no character set");
            if (arguments.verbose) site.result.messages += "varnim: wrote " + PrintableName(target.Path()) + "\n";
        }
        progress.Say(site.result.messages);
    };
    RunJobs(FolderBatches(plan, kMostPagesInABatch), jobs, convert, report);
    const std::size_t pagesWritten = written.size();
    bool allWritten = pagesWritten + pagesLeftOut == plan.pages.size() && !plan.walkFailed;

    // The folders' pages, then the site's own files.
    const SiteTree tree(std::move(written));
    std::vector<std::string> folders;
    for (const auto& [folder, unused] : tree.Folders()) folders.push_back(folder);
    std::vector<PageResult> folderResults(folders.size());
    std::vector<std::size_t> ends;
    for (std::size_t end = kMostPagesInABatch; end < folders.size(); end += kMostPagesInABatch) ends.push_back(end);
    ends.push_back(folders.size());
    RunJobs(
        ends, jobs,
        [&](std::size_t i) { folderResults[i] = WriteOwn(run, folders[i] + "index.html", FolderPage(tree, folders[i], run.heading)); },
        [&](std::size_t i) {
            made.insert(folders[i] + "index.html");
            allWritten &= folderResults[i].written;
            if (folderResults[i].written) listed.push_back({.path = folders[i] + "index.html"});
            progress.Say(folderResults[i].messages);
        });

    std::vector<std::string> paths;
    for (const auto& source : tree.Sources()) paths.push_back(source.path);
    std::mutex saying;  // `made`, `listed`, `allWritten` and `progress` from any thread
    if (names) {
        names->ForEachNamePage(tagSources, SiteStyle(arguments.format, "", false).markup, keywords, jobs,
                               [&](const SiteNames::NamePage& page) {
                                   const PageResult result = WriteOwn(
                                       run, page.path, NamePageHead(page.path, page.name, page.facts, run.heading) +
                                                           page.body + NamePageFoot());
                                   const std::lock_guard lock(saying);
                                   made.insert(page.path);
                                   allWritten &= result.written;
                                   if (result.written) listed.push_back({.path = page.path});
                                   progress.Say(result.messages);
                               });
    }
    std::size_t ownFiles = 0;
    const auto putOwn = [&](const SearchPiece& piece) {
        const std::string path = std::string(kSiteFolder) + piece.name;
        const PageResult result = WriteOwn(run, path, piece.text);
        const std::lock_guard lock(saying);
        ++ownFiles;
        made.insert(path);
        allWritten &= result.written;
        if (result.written) listed.push_back({.path = path});
        progress.Say(result.messages);
    };
    SearchPieces(paths, jobs, names ? names->SearchEntries() : std::vector<std::pair<std::string, std::string>>(),
                 [&](SearchPiece piece) { putOwn(piece); });
    putOwn({"site.css", std::string(kSiteStyleSheet)});
    putOwn({"site.js", std::string(kSiteScript)});
    // What an earlier site listed and this one did not make goes: the pages
    // of sources gone, folders emptied, pieces no longer needed. Other runs'
    // pages stay.
    std::vector<std::string> stale;
    for (const auto& entry : run.output.Listed().Entries())
        if (!made.contains(entry.path) && (entry.source.empty() || MadeBySite(entry)))
            stale.push_back(entry.path);
    run.output.List(std::move(listed));
    for (const auto& path : stale) allWritten = run.output.Remove(path) && allWritten;
    allWritten = run.output.Save() && allWritten;
    if (arguments.verbose)
        progress.Say("varnim: wrote " + std::to_string(folders.size()) + " folder pages and " +
                     std::to_string(ownFiles) + " files of the site's own\n");
    progress.Stop();
    if (!arguments.quiet && (progress.Appeared() || arguments.verbose)) progress.Say(progress.Summary(pagesWritten));
    const bool noneLeftOut = plan.leftOut + pagesLeftOut == 0;
    return allWritten && (noneLeftOut || !arguments.strict);
}
