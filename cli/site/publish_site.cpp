#include "cli/site/publish_site.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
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
#include "cli/site/plain_page.h"
#include "cli/site/search_pieces.h"
#include "cli/site/site_assets.h"
#include "cli/site/site_pages.h"
#include "convert/stream_converter.h"

namespace {

// Each number a link to its own line, drawn by the style sheet from a
// counter, so that a copy of the code never takes it.
const LineNumbers kSiteNumbers{"<a id=L", " href=#L", "></a>", 0};
constexpr std::string_view kNumberClose = "></a>";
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
bool CheckFolderPageNames(const Plan& plan, unsigned jobs) {
    const auto clashes = [](const Page& page) { return std::string_view(page.relative).substr(page.relative.rfind('/') + 1) == "index"; };
    // Looked for on the threads: a pass over a large tree's paths on one took milliseconds.
    const std::vector<std::size_t> ends = EvenBatches(plan.pages.size(), 4096);
    std::atomic<bool> any = false;
    ForEachJob(ends.size(), jobs, [&](std::size_t batch) {
        if (std::any_of(plan.pages.begin() + (batch == 0 ? 0 : ends[batch - 1]), plan.pages.begin() + ends[batch], clashes)) any = true;
    });
    if (!any) return true;
    bool clash = false;
    for (const auto& page : plan.pages) {
        if (!clashes(page)) continue;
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
};

// What an earlier site in the output folder lets a run keep.
struct EarlierSite {
    std::string options;      // this run's, as its pages are listed
    ContentHash keywordsHash;
    std::vector<const ManifestEntry*> pages{};  // the entry of each page of the plan that a site's page lists
    std::vector<char> stamped{};  // each page's source, as a stat sees it, is the one its entry's page was made from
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
    const EarlierSite earlier;
    SiteNames* const names;  // none: no links on names, or the earlier site's kept (NamesKept)
};

// The pages' paths below the site's top, held by the plan.
std::vector<std::string_view> SitePathViews(const Plan& plan) {
    std::vector<std::string_view> paths;
    paths.reserve(plan.pages.size());
    for (const auto& page : plan.pages) paths.push_back(page.relative);
    return paths;
}

std::vector<std::string> SitePaths(const Plan& plan) {
    const std::vector<std::string_view> paths = SitePathViews(plan);
    return {paths.begin(), paths.end()};
}

std::uint32_t NumberOf(const Plan& plan, const Page& page) {
    return static_cast<std::uint32_t>(&page - plan.pages.data());
}

// Where the uses that a page's recorder finds go.
NameUseRecorder::Add UsesOf(SiteNames& names, std::uint32_t file) {
    return [&names, file](const std::vector<NameUse>& uses) { names.AddUses(file, uses); };
}

// What the walk that found the page's source may read; none for a source
// named on the command line.
const TreeBounds* BoundsOf(const Plan& plan, const Page& page) {
    const Root& root = plan.roots[page.root];
    return root.bounds.realPath.empty() ? nullptr : &root.bounds;
}

// The sources as ctags reads them.
std::vector<TagSource> TagSources(const Plan& plan) {
    std::vector<TagSource> sources;
    sources.reserve(plan.pages.size());
    for (const auto& page : plan.pages) sources.push_back({SourceOf(plan, page), page.size, BoundsOf(plan, page)});
    return sources;
}

// Reads the source of the kept `page` as Convert does, for the uses of the
// names on it. A source that cannot be read or converted is said when its
// page is not written; here it adds what it gave before the fault.
void CountUses(const PageFormat& format, const Plan& plan, const KeywordSet& keywords, SiteNames& names,
               const Page& page) {
    try {
        InputFile file;
        if (!OpenAsAPageReads(file, SourceOf(plan, page), BoundsOf(plan, page))) return;
        const std::string name = page.relative.substr(page.relative.rfind('/') + 1);
        NameUseRecorder recorder(names.Names(), NumberOf(plan, page), UsesOf(names, NumberOf(plan, page)));
        StreamConverter converter(SiteStyle(format, name, false), keywords, [](std::string_view) {});
        converter.LinkWords(recorder);
        FeedSource(file.Lines(), converter, format.encoding, nullptr, page.size);
        converter.Finish();
        recorder.Finish();
    } catch (const CFileException&) {
    } catch (const std::exception&) {
    }
}

// A page's lines over kPlainPageBytes are written as they are read; lines
// under it are converted into memory first and the page around them written
// when their end is known: lines counted, bytes seen to be UTF-8 or not.
SitePage Convert(const SiteRun& run, const IncludeResolver& resolver, const Page& page, const PageTarget& target) {
    SitePage site;
    const PageFormat& format = run.arguments.format;
    const std::uint32_t number = NumberOf(run.plan, page);
    const std::string up = UpFrom(page.relative);
    // What comes before the lines, once their number and charset are known.
    const auto head = [&](std::size_t lines, bool utf8, std::string_view lineEnd) {
        site.facts.lines = lines;
        std::string charset = format.page.charset;
        if (!format.encoding.empty() || utf8) charset = "utf-8";
        site.charsetNamed = !charset.empty();
        std::string text = SourcePageHead(site.facts, run.heading, charset, lineEnd);
        if (run.names) text += run.names->DefinedList(number);
        return text;
    };
    const auto write = [&](CStdioFile& in, std::uint64_t size, CStdioFile& out, ContentHasher* hasher) -> std::size_t {
        site.facts = {page.relative, size, 0};
        const bool plain = size > kPlainPageBytes;
        const DocumentStyle style = SiteStyle(format, page.relative.substr(page.relative.rfind('/') + 1), plain);
        if (plain) {
            // A plain page links no names; its uses are counted as it is written.
            std::optional<NameUseRecorder> uses;
            if (run.names) uses.emplace(run.names->Names(), number, UsesOf(*run.names, number));
            const PlainPage made{style,
                                 run.keywords,
                                 format.encoding,
                                 size,
                                 [&](std::size_t lines, bool utf8) { return head(lines, utf8, style.lineEnd); },
                                 [&](std::string& lines) { LinkIncludes(lines, kNumberClose, page.relative, up, resolver); },
                                 uses ? &*uses : nullptr};
            WritePlainPage(in, [&in] { in.Rewind(); }, made, out, hasher);
            if (uses) uses->Finish();
            return site.facts.lines;
        }
        // A thread keeps its buffer for the next page: no fresh memory to
        // fault in for each, no copy as the lines grow.
        thread_local std::string t_lines;
        std::string& lines = t_lines;
        lines.clear();
        lines.reserve(size * 5 / 2 + 4096);
        StreamConverter converter(style, run.keywords, [&lines](std::string_view bytes) { lines.append(bytes); });
        // A page's uses are counted as it is written.
        std::optional<PageNameLinks> links;
        if (run.names) converter.LinkWords(links.emplace(run.names->Map(), number));
        FeedSource(in, converter, format.encoding, hasher, size);
        converter.Finish();
        if (run.names) run.names->AddUses(number, links->TakeUses());
        const bool utf8 = IsUtf8(lines);
        LinkIncludes(lines, kNumberClose, page.relative, up, resolver);
        out.WriteString(head(converter.Lines(), utf8, style.lineEnd));
        WriteCode(lines, style.lineEnd, [&out](std::string_view text) { WriteText(out, text); });
        out.WriteString(SourcePageFoot(style.lineEnd));
        return site.facts.lines;
    };
    site.result = ConvertPage(SourceOf(run.plan, page), &target, write, run.target, BoundsOf(run.plan, page));
    return site;
}

bool MadeBySite(const ManifestEntry& entry) {
    const std::string_view options = entry.options;
    for (std::size_t at = options.find(kSiteOption); at != std::string_view::npos; at = options.find(kSiteOption, at + 1)) {
        const std::size_t end = at + kSiteOption.size();
        if ((at == 0 || options[at - 1] == ' ') && (end == options.size() || options[end] == ' ')) return true;
    }
    return false;
}

// The flags that shaped the pages: a site's links depend on its include
// folders too, its breadcrumbs on the top's name.
std::string OptionsText(const Arguments& arguments, const SiteHeading& heading, bool named) {
    std::string text = FormatText(arguments.format) + " " + std::string(kSiteOption) + " top=" + heading.topName;
    if (named) text += " --names";
    for (const auto& folder : arguments.includeFolders) text += " -I=" + folder;
    return text;
}

// Whether `source` is the path of the page's source, put together without a copy.
bool IsSourceOf(const Plan& plan, const Page& page, std::string_view source) {
    const std::string& root = plan.roots[page.root].source;
    return source.size() == root.size() + page.relative.size() && source.starts_with(root) && source.ends_with(page.relative);
}

// What tells the page's source unchanged in a later run, with the bits this
// run gives its page.
SourceStamp StampOf(const Page& page, mode_t umask) {
    return {page.id.device, page.id.inode, page.modified, page.changed, ((page.mode & 0777) | S_IWUSR) & ~umask};
}

// Whether the stamp `stamp`, taken by a run that began at `taken`, tells its
// source (SettledBy).
bool Trusted(const SourceStamp& stamp, std::int64_t taken) {
    return stamp.inode != 0 && SettledBy(stamp.changed, taken) && SettledBy(stamp.modified, taken);
}

// With names, a page's options end with where its links lead.
constexpr std::string_view kLinksOption = " links=";

// Whether the earlier site's entry `old` was made as this run would make
// the page, from a source of the same size, its links aside.
bool SameMaking(const EarlierSite& earlier, const Plan& plan, const Page& page, const ManifestEntry& old) {
    const std::string_view listed = old.options;
    const std::string_view options = listed.substr(0, listed.rfind(kLinksOption));
    return options == earlier.options && old.keywordsHash == earlier.keywordsHash &&
           IsSourceOf(plan, page, old.source) && old.size == page.size;
}

// The options of the page of `page` as its manifest entry lists them: with
// names, what its links lead to too, so that a page is kept while that stays.
std::string ListedOptions(const SiteRun& run, const Page& page) {
    if (!run.names) return run.earlier.options;
    char digest[24];
    std::snprintf(digest, sizeof digest, "%016llx",
                  static_cast<unsigned long long>(run.names->LinksDigest(NumberOf(run.plan, page))));
    return run.earlier.options + std::string(kLinksOption) + digest;
}

// Whether the source open at `fd` holds the bytes that `entry` was made
// from, read a piece at a time: a source may be as large as its tree's
// author made it. With `namesInclude`, whether its bytes hold "include".
bool HoldsBytesOf(int fd, const ManifestEntry& entry, bool* namesInclude) {
    constexpr std::size_t kPiece = 1 << 20;
    constexpr std::string_view kInclude = "include";
    thread_local std::string t_piece;
    std::string& piece = t_piece;
    ContentHasher hasher;
    std::size_t kept = 0;  // the last piece's end, held before the next, so that no word is cut in two
    for (std::uint64_t at = 0; at < entry.size;) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, entry.size - at));
        piece.resize(kept + wanted);
        const ssize_t got = ::pread(fd, piece.data() + kept, wanted, static_cast<off_t>(at));
        if (got <= 0) return false;
        piece.resize(kept + static_cast<std::size_t>(got));
        hasher.Add(std::string_view(piece).substr(kept));
        if (namesInclude && piece.find(kInclude) != std::string::npos) *namesInclude = true;
        at += static_cast<std::uint64_t>(got);
        kept = std::min(piece.size(), kInclude.size() - 1);
        piece.erase(0, piece.size() - kept);
    }
    return hasher.Digest() == entry.sourceHash;
}

// The folder `below` ("" or "a/b/") in the output folder, never reached
// through a link; null when there is none. The pages of a batch share their
// folder: a thread keeps it open for the next page (the descriptors' table
// is the one lock that all threads meet at).
const Folder* OutputBelow(const OutputFolder& output, const std::string& below) {
    thread_local const OutputFolder* t_output = nullptr;
    thread_local std::string t_below;
    thread_local Folder t_folder;
    if (t_output != &output || t_below != below || !t_folder) {
        t_output = nullptr;
        if (output.Root().Below(below, false, t_folder)) return nullptr;
        t_output = &output;
        t_below = below;
    }
    return &t_folder;
}

// The earlier site's entry of the page, when its page is what
// this run would write: made with the same options and keyword list, from a
// source of the same bytes, whose includes lead where they led (when pages
// came or went: a source that names no include), with the bits this run
// would give it. A source that a stat sees as it was when the page was made
// is not read, nor its page looked at. `options`: the page's, ListedOptions.
const ManifestEntry* Kept(const Plan& plan, const EarlierSite& earlier, const SiteOutput& output, const Page& page,
                          std::string_view options) {
    const std::uint32_t number = NumberOf(plan, page);
    const ManifestEntry* old = earlier.pages[number];
    if (!old || !SameMaking(earlier, plan, page, *old) || old->options != options) return nullptr;
    if (earlier.samePaths && earlier.stamped[number]) return old;
    if (!S_ISREG(page.mode)) return nullptr;
    const PageTarget target = *output.targets.Of(page);
    const Folder* folder = OutputBelow(output.folder, target.below);
    struct stat existing {};
    std::error_code why;
    if (!folder || !folder->Look(target.name, existing, why) || !S_ISREG(existing.st_mode) ||
        (existing.st_mode & 0777) != (((page.mode & 0777) | S_IWUSR) & ~earlier.umask))
        return nullptr;
    InputFile file;
    if (!OpenAsAPageReads(file, SourceOf(plan, page), BoundsOf(plan, page)) ||
        static_cast<std::uint64_t>(file.Info().st_size) != old->size)
        return nullptr;
    bool namesInclude = false;
    if (!HoldsBytesOf(file.Descriptor(), *old, earlier.samePaths ? nullptr : &namesInclude) || namesInclude)
        return nullptr;
    return old;
}

// What an earlier site in the output folder lets this run keep.
EarlierSite EarlierSiteOf(const Plan& plan, const OutputFolder& output, std::string options,
                          const ContentHash& keywordsHash, unsigned jobs) {
    EarlierSite earlier{std::move(options), keywordsHash};
    earlier.umask = ::umask(0);  // read before any thread could make a file
    ::umask(earlier.umask);
    // The same pages when each of this run's is listed as a page of a site,
    // and as many are listed.
    std::size_t listed = 0;
    std::string_view lastOptions;  // entries read one after another share their options' text
    bool lastMadeBySite = false;
    for (const auto& entry : output.Listed().Entries()) {
        if (entry.source.empty()) continue;
        const std::string_view options = entry.options;
        if (options.data() != lastOptions.data() || options.size() != lastOptions.size()) {
            lastOptions = options;
            lastMadeBySite = options == earlier.options || MadeBySite(entry);
        }
        listed += lastMadeBySite;
    }
    earlier.pages.resize(plan.pages.size());
    earlier.stamped.resize(plan.pages.size());
    // Pages that came with the tree would be kept under its sources' names.
    if (output.InsideWalked()) return earlier;
    ForEachJob(plan.pages.size(), jobs, [&](std::size_t i) {
        const Page& page = plan.pages[i];
        const ManifestEntry* entry = output.Listed().Find(UnderOutputDir(plan, page));
        if (!entry || entry->source.empty() || !MadeBySite(*entry)) return;
        earlier.pages[i] = entry;
        earlier.stamped[i] = SameMaking(earlier, plan, page, *entry) && Trusted(entry->stamp, output.StampsTaken()) &&
                             entry->stamp == StampOf(page, earlier.umask);
    });
    earlier.samePaths = !plan.ordered && listed == plan.pages.size() &&
                        std::find(earlier.pages.begin(), earlier.pages.end(), nullptr) == earlier.pages.end();
    return earlier;
}

// Whether the file at `path` below the output folder, which its manifest
// lists, holds `text` already.
bool Holds(const OutputFolder& output, const std::string& path, std::string_view text) {
    if (!output.Listed().Find(path)) return false;
    const std::size_t slash = path.rfind('/');
    const Folder* folder = OutputBelow(output, path.substr(0, slash + 1));
    if (!folder) return false;
    UniqueFd fd;
    fd.Reset(::openat(folder->Descriptor(), path.substr(slash + 1).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) != text.size())
        return false;
    std::string there(text.size(), '\0');
    return ::pread(fd.Get(), there.data(), there.size(), 0) == static_cast<ssize_t>(there.size()) && there == text;
}

// Writes a folder's page or a file of the site's own at `path` below the
// output folder, and lists it; one that holds `text` already stays as it is.
PageResult WriteOwn(const SiteRun& run, const std::string& path, std::string_view text) {
    if (Holds(run.output, path, text)) return {.written = true};
    PageResult result = WritePage(run.targets.InOutputFolder(path), text, run.target);
    if (result.written) run.output.Note({.path = path});
    return result;
}

// The file of the site's own that says what its names were found from.
const std::string kNamesRecord = std::string(kSiteFolder) + "names";

// The program at `path` as a stat sees it, before it runs: its path,
// device, inode, size and times (an upgrade or an edit changes its change
// time); empty when it cannot be seen.
std::string ProgramStamp(const std::string& path) {
    struct stat program {};
    if (path.empty() || ::stat(path.c_str(), &program) != 0) return "";
    std::string stamp = path;
    for (const std::int64_t number : {static_cast<std::int64_t>(program.st_dev), static_cast<std::int64_t>(program.st_ino),
                                      static_cast<std::int64_t>(program.st_size), NanosecondsOf(program.st_mtim),
                                      NanosecondsOf(program.st_ctim)})
        stamp += " " + std::to_string(number);
    return stamp;
}

// What a site's names were found from, as its record of them (kNamesRecord)
// holds it: the ctags run, by its ProgramStamp, and the entry of each page,
// by the number of its source: its path, its source's bytes and what the
// page was made with, the digest of its links among them. Empty without a
// stamp, or when a page has no entry.
std::string NamesRecord(const std::string& ctagsStamp, const std::vector<const ManifestEntry*>& pages) {
    if (ctagsStamp.empty() || std::find(pages.begin(), pages.end(), nullptr) != pages.end()) return "";
    ContentHasher hasher;
    std::string bytes;  // handed to the hasher a MiB at a time
    const auto add = [&bytes](std::string_view field) {
        const std::uint64_t size = field.size();
        bytes.append(reinterpret_cast<const char*>(&size), sizeof size).append(field);
    };
    const auto addHash = [&add](const ContentHash& hash) { add({reinterpret_cast<const char*>(hash.data()), hash.size()}); };
    add(ctagsStamp);
    for (const ManifestEntry* page : pages) {
        add(page->path);
        addHash(page->sourceHash);
        add({reinterpret_cast<const char*>(&page->size), sizeof page->size});
        add(page->options);
        addHash(page->keywordsHash);
        if (bytes.size() >= 1 << 20) {
            hasher.Add(bytes);
            bytes.clear();
        }
    }
    hasher.Add(bytes);
    return "varnim names 1\n" + HexOf(hasher.Digest()) + "\n";
}

// Whether the earlier site's names are what this run would find, so that
// ctags need not run, nor the name pages, the search and the pages' links
// be made again: the site has the same pages, each kept with its links (a
// source that its stamp does not tell is read, and its page looked at),
// the site's record of its names holds what this run would write there,
// and the run that wrote it was done (it writes the record only once all
// that its names gave is in place, and removes it when it could not put
// all in place). Then every page is kept.
bool NamesKept(const SiteOutput& output, const Plan& plan, const EarlierSite& earlier, const std::string& ctagsStamp,
               unsigned jobs) {
    if (output.folder.EndedEarly() || !earlier.samePaths) return false;
    const std::string record = NamesRecord(ctagsStamp, earlier.pages);
    if (record.empty() || !Holds(output.folder, kNamesRecord, record)) return false;
    std::atomic<bool> kept = true;
    ForEachJob(plan.pages.size(), jobs, [&](std::size_t i) {
        if (kept.load(std::memory_order_relaxed) && !Kept(plan, earlier, output, plan.pages[i], earlier.pages[i]->options))
            kept = false;
    });
    return kept;
}

// Whether every page's source is still as the walk saw it: one changed
// since may have given ctags other bytes than its page was made from, and a
// record of the names made then would keep them as they never were.
bool SourcesAsWalked(const Plan& plan, unsigned jobs) {
    std::atomic<bool> same = true;
    ForEachJob(plan.pages.size(), jobs, [&](std::size_t i) {
        const Page& page = plan.pages[i];
        if (!same.load(std::memory_order_relaxed) || !S_ISREG(page.mode)) return;
        InputFile file;
        if (!OpenAsAPageReads(file, SourceOf(plan, page), BoundsOf(plan, page))) {
            same = false;
            return;
        }
        const struct stat& now = file.Info();
        if (IdOf(now) != page.id || static_cast<std::uint64_t>(now.st_size) != page.size ||
            NanosecondsOf(now.st_mtim) != page.modified || NanosecondsOf(now.st_ctim) != page.changed)
            same = false;
    });
    return same;
}

// What a run says at its end. A run over a site that stands as left says
// what one says that finds every file as it would write it.
void SayFinished(const Arguments& arguments, Progress& progress, std::size_t folderPages, std::size_t ownFiles,
                 std::size_t pagesWritten) {
    if (arguments.verbose)
        progress.Say("varnim: wrote " + std::to_string(folderPages) + " folder pages and " + std::to_string(ownFiles) +
                     " files of the site's own\n");
    progress.Stop();
    if (!arguments.quiet && (progress.Appeared() || arguments.verbose)) progress.Say(progress.Summary(pagesWritten));
}

}  // namespace

std::optional<StandingKey> SiteStandingKey(const Arguments& arguments, const Plan& plan, const ContentHash& keywordsHash,
                                           unsigned jobs) {
    if (arguments.names || plan.ordered || plan.walkFailed) return std::nullopt;
    if (std::any_of(plan.pages.begin(), plan.pages.end(), [](const Page& page) { return !page.found || !page.looked; }))
        return std::nullopt;
    const mode_t umask = ::umask(0);
    ::umask(umask);
    std::string said;  // all but the pages, each text with its end
    const auto addText = [&](std::string_view text) { said.append(text.data(), text.size() + 1); };
    const auto addNumber = [](std::string& to, std::uint64_t number) { to.append(reinterpret_cast<const char*>(&number), sizeof number); };
    const SiteHeading heading = HeadingOf(arguments);
    addText("site standing 1");
    addText(OptionsText(arguments, heading, false));
    said.append(reinterpret_cast<const char*>(keywordsHash.data()), keywordsHash.size());
    addNumber(said, umask);
    addText(heading.topName);
    for (const auto& source : heading.published) addText(source);
    addNumber(said, plan.roots.size());
    for (const auto& root : plan.roots) addText(root.source);
    // The pages in runs that their number alone sets, each hashed on the
    // threads, then the runs' hashes.
    const std::vector<std::size_t> ends = EvenBatches(plan.pages.size(), 4096);
    std::vector<ContentHash> runs(ends.size());
    std::vector<std::int64_t> newest(runs.size(), INT64_MIN);
    ForEachJob(runs.size(), jobs, [&](std::size_t run) {
        std::string bytes;
        for (std::size_t i = run == 0 ? 0 : ends[run - 1]; i < ends[run]; ++i) {
            const Page& page = plan.pages[i];
            bytes.append(page.relative.c_str(), page.relative.size() + 1);
            for (const std::uint64_t number : {std::uint64_t(page.root), page.size, std::uint64_t(page.id.device),
                                               std::uint64_t(page.id.inode), std::uint64_t(page.modified),
                                               std::uint64_t(page.changed), std::uint64_t(page.mode)})
                addNumber(bytes, number);
            newest[run] = std::max({newest[run], page.modified, page.changed});
        }
        runs[run] = HashOfBytes(bytes);
    });
    for (const auto& hash : runs) said.append(reinterpret_cast<const char*>(hash.data()), hash.size());
    return StandingKey{HashOfBytes(said), {"index.html", std::string(kSiteFolder) + "site.css", std::string(kSiteFolder) + "site.js"},
                       newest.empty() ? INT64_MIN : *std::max_element(newest.begin(), newest.end())};
}

std::optional<std::vector<std::string>> SiteIncludeFolders(const Arguments& arguments, const Plan& plan, unsigned jobs) {
    std::vector<std::string> includeFolders;
    if (!IncludeFolders(arguments, includeFolders) || !CheckFolderPageNames(plan, jobs)) return std::nullopt;
    return includeFolders;
}

bool PublishSite(const Arguments& arguments, const Plan& plan, std::vector<std::string> includeFolders,
                 const KeywordSet& keywords, const SiteOutput& output, unsigned jobs, bool progressShown) {
    std::uint64_t bytes = 0;
    for (const auto& page : plan.pages) bytes += page.size;
    if (output.folder.StandsAsLeft()) {
        Progress progress(progressShown, plan.pages.size(), bytes);
        progress.Done(bytes);
        SayFinished(arguments, progress, 1, 2, plan.pages.size());  // the top's page, the style sheet and the script, looked at
        return plan.leftOut == 0 || !arguments.strict;
    }
    const SiteHeading heading = HeadingOf(arguments);
    const std::string ctags = arguments.names ? ProgramPath("ctags") : "";
    const std::string ctagsStamp = ProgramStamp(ctags);
    EarlierSite earlier = EarlierSiteOf(plan, output.folder, OptionsText(arguments, heading, arguments.names),
                                        output.keywordsHash, jobs);
    const bool namesKept = arguments.names && NamesKept(output, plan, earlier, ctagsStamp, jobs);
    if (namesKept && arguments.verbose) std::fputs("varnim: the names are as the last run found them: ctags not run\n", stderr);
    std::vector<TagSource> tagSources;
    std::unique_ptr<SiteNames> names;
    if (arguments.names && !namesKept) {
        tagSources = TagSources(plan);
        names = SiteNames::Find(tagSources, SitePaths(plan), std::string(kSiteFolder), ctags, jobs, arguments.verbose);
        if (!names) earlier = EarlierSiteOf(plan, output.folder, OptionsText(arguments, heading, false), output.keywordsHash, jobs);
    }
    if (names) {
        std::vector<bool> linked;
        for (const auto& page : plan.pages) linked.push_back(page.size <= kPlainPageBytes);
        RunJobs(
            FolderBatches(plan, kMostPagesInABatch), jobs,
            [&](std::size_t i) { names->NoteOccurrences(static_cast<std::uint32_t>(i), tagSources[i], linked[i]); },
            [](std::size_t) {});
        names->MapPages(linked, jobs);
    }
    const SiteRun run{arguments,      plan,
                      keywords,       output.target,
                      output.targets, output.folder,
                      heading,        std::move(earlier),
                      names.get()};
    const std::vector<std::size_t> batches = FolderBatches(plan, kMostPagesInABatch);

    // What the earlier site holds as this run would write it, then the rest,
    // with the includes' targets known only when some page is written.
    // With names, a page is kept while its links lead where they led too.
    const SharedText runOptions(run.earlier.options);
    std::vector<SharedText> pageOptions(names || namesKept ? plan.pages.size() : 0);
    ForEachJob(pageOptions.size(), jobs, [&](std::size_t i) {
        pageOptions[i] = namesKept ? run.earlier.pages[i]->options : SharedText(ListedOptions(run, plan.pages[i]));
    });
    const auto optionsOf = [&](std::size_t i) -> const SharedText& { return pageOptions.empty() ? runOptions : pageOptions[i]; };
    std::vector<char> unwritten(plan.pages.size());  // kept by their stamps, their pages not looked at
    for (std::size_t i = 0; i < plan.pages.size(); ++i)
        unwritten[i] = run.earlier.samePaths && run.earlier.stamped[i] && run.earlier.pages[i]->options == optionsOf(i);
    if (!output.targets.Check(jobs, unwritten)) return false;
    std::vector<const ManifestEntry*> kept(plan.pages.size());
    std::vector<std::size_t> looked;  // the pages that a stat does not tell unchanged, nor NamesKept kept
    for (std::size_t i = 0; i < plan.pages.size(); ++i) {
        if (unwritten[i] || namesKept) kept[i] = run.earlier.pages[i];
        else looked.push_back(i);
    }
    RunJobs(
        EvenBatches(looked.size(), kMostPagesInABatch), jobs,
        [&](std::size_t job) { kept[looked[job]] = Kept(plan, run.earlier, output, plan.pages[looked[job]], optionsOf(looked[job])); },
        [](std::size_t) {});
    // A kept page's uses, read for the names' pages; a written one counts its own.
    if (names)
        RunJobs(
            batches, jobs, [&](std::size_t i) { if (kept[i]) CountUses(arguments.format, plan, keywords, *names, plan.pages[i]); },
            [](std::size_t) {});
    std::optional<IncludeResolver> resolver;
    if (std::find(kept.begin(), kept.end(), nullptr) != kept.end())
        resolver.emplace(SitePathViews(plan), std::move(includeFolders), jobs);

    Progress progress(progressShown, plan.pages.size(), bytes);
    // The pages not kept are converted on the threads, a batch of one
    // folder's at a time; all are reported in their order.
    std::vector<std::size_t> converted;
    std::vector<std::size_t> convertedEnds;
    for (std::size_t batch = 0, start = 0; batch < batches.size(); start = batches[batch++]) {
        for (std::size_t i = start; i < batches[batch]; ++i)
            if (!kept[i]) converted.push_back(i);
        if (!converted.empty() && (convertedEnds.empty() || convertedEnds.back() != converted.size()))
            convertedEnds.push_back(converted.size());
    }
    std::vector<SitePage> results(converted.size());  // of each converted page, in their order
    std::size_t resultsReported = 0;
    std::vector<SiteSource> written;
    written.reserve(plan.pages.size());
    std::vector<ManifestEntry> listed;
    // The pages that the earlier site's folder pages and search pieces may
    // not show as this run would: not kept, or kept from an entry whose
    // stamp is not known (a run that did not write the page left it so).
    std::vector<std::string> changed;
    std::size_t pagesLeftOut = 0;
    const auto entryOf = [&](const Page& page, const PageTarget& target, const PageResult& result) {
        return ManifestEntry{target.below + target.name, SourceOf(plan, page), result.sourceHash, result.size,
                             result.lines, optionsOf(NumberOf(plan, page)), output.keywordsHash, StampOf(page, run.earlier.umask)};
    };
    const auto convert = [&](std::size_t job) {
        const Page& page = plan.pages[converted[job]];
        const PageTarget target = *run.targets.Of(page);
        run.output.NoteReplacing(target.below + target.name);
        results[job] = Convert(run, *resolver, page, target);
        if (results[job].result.written) run.output.Note(entryOf(page, target, results[job].result));
        progress.Done(page.size);
    };
    const auto report = [&](std::size_t i) {
        const Page& page = plan.pages[i];
        if (kept[i]) {
            // A source read again, or one whose stamp was not known, is listed as a stat sees it now.
            if (const SourceStamp stamp = StampOf(page, run.earlier.umask); stamp != kept[i]->stamp) {
                listed.push_back(*kept[i]);
                listed.back().stamp = stamp;
            } else if (!run.earlier.stamped[i] && Trusted(stamp, plan.started)) {
                run.output.Renew();  // a stamp that this run's time lets the next one trust
            }
            if (kept[i]->stamp.inode == 0) changed.push_back(page.relative);
            written.push_back({page.relative, kept[i]->size, kept[i]->lines});
            progress.Done(page.size);
            return;
        }
        SitePage site = std::move(results[resultsReported++]);
        changed.push_back(page.relative);
        // A page not written keeps its entry, but not its stamp: no stat of this run confirmed it.
        if (const ManifestEntry* old = run.earlier.pages[i]; !site.result.written && old && old->stamp != SourceStamp{}) {
            listed.push_back(*old);
            listed.back().stamp = {};
        }
        pagesLeftOut += site.result.leftOut;
        const PageTarget target = *run.targets.Of(page);
        if (site.result.written) {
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
    std::size_t reported = 0;
    const auto reportUpTo = [&](std::size_t end) {
        while (reported < end) report(reported++);
    };
    RunJobs(
        convertedEnds, jobs, convert, [&](std::size_t job) { reportUpTo(converted[job] + 1); });
    reportUpTo(plan.pages.size());
    const std::size_t pagesWritten = written.size();
    bool allWritten = pagesWritten + pagesLeftOut == plan.pages.size() && !plan.walkFailed;

    // The folders' pages, then the site's own files. With the same pages, a
    // folder's page changes only when a page below it was not kept; the
    // top's names what was published, which no page records.
    const SiteTree tree(std::move(written), jobs);
    std::unordered_set<std::string> made;  // the folders' pages and own files that this run wrote or tried to, but the name pages written
    std::unordered_set<std::string> touched{""};
    for (const auto& path : changed)
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            touched.insert(path.substr(0, slash + 1));
    std::vector<std::string> folders;
    for (const auto& [folder, unused] : tree.Folders()) {
        const std::string page = folder + "index.html";
        if (run.earlier.samePaths && !touched.contains(folder) && run.output.Listed().Find(page)) made.insert(page);
        else folders.push_back(folder);
    }
    std::mutex saying;  // `made`, `listed`, `allWritten` and `progress` from any thread
    // A folder's page or a file of the site's own that this run wrote or
    // tried to, with `saying` held (or on one thread alone).
    const auto noteHeld = [&](std::string path, bool written) {
        allWritten &= written;
        if (written) listed.push_back({.path = path});
        made.insert(std::move(path));
    };
    const auto noteOwn = [&](const std::string& path, const PageResult& result) {
        const std::lock_guard lock(saying);
        noteHeld(path, result.written);
        progress.Say(result.messages);
    };
    std::vector<PageResult> folderResults(folders.size());
    RunJobs(
        EvenBatches(folders.size(), kMostPagesInABatch), jobs,
        [&](std::size_t i) { folderResults[i] = WriteOwn(run, folders[i] + "index.html", FolderPage(tree, folders[i], run.heading)); },
        [&](std::size_t i) { noteOwn(folders[i] + "index.html", folderResults[i]); });

    // Each folder's name pages are noted apart, as one thread writes them: a
    // lock for each of hundreds of thousands of pages would keep the threads
    // waiting for it.
    struct NotedFolder {
        std::vector<std::pair<std::string, bool>> pages;  // and whether each was written
        std::string messages;
    };
    std::vector<NotedFolder> namePages(names ? kNamePageFolders : 0);
    if (names) {
        names->ForEachNamePage(tagSources, SiteStyle(arguments.format, "", false).markup, keywords, jobs,
                               [&](const SiteNames::NamePage& page) {
                                   const PageResult result = WriteOwn(run, page.path, NamePageHead(page.path, page.name, page.facts, run.heading) +
                                                                                          page.body + NamePageFoot());
                                   NotedFolder& folder = namePages[page.folder];
                                   folder.pages.emplace_back(page.path, result.written);
                                   folder.messages += result.messages;
                               });
        // The folders' names sort as their numbers do: each folder's pages
        // sorted, all are.
        ForEachJob(namePages.size(), jobs, [&](std::size_t folder) {
            std::sort(namePages[folder].pages.begin(), namePages[folder].pages.end());
        });
        for (const NotedFolder& folder : namePages) {
            for (const auto& [path, written] : folder.pages)
                if (!written) noteHeld(path, false);
            progress.Say(folder.messages);
        }
    }
    // The search's pieces hold the pages' paths (and the names): the same
    // pages, all written now and before, give the same pieces, and so do
    // the same pages and names.
    std::atomic<std::size_t> ownFiles = 0;  // pieces may be written from any thread
    const auto putOwn = [&](const SearchPiece& piece) {
        const std::string path = std::string(kSiteFolder) + piece.name;
        noteOwn(path, WriteOwn(run, path, piece.text));
        ++ownFiles;
    };
    const std::vector<std::string> pieceNames = SearchPieceNames(tree.Sources().size());
    // The earlier run's pieces held names when its pages had links on them.
    const bool allWrittenBeforeWithoutNames = std::all_of(
        run.earlier.pages.begin(), run.earlier.pages.end(), [](const ManifestEntry* entry) {
            return entry && entry->stamp.inode != 0 && std::string_view(entry->options).find(kLinksOption) == std::string_view::npos;
        });
    if (!names && !namesKept && run.earlier.samePaths && allWrittenBeforeWithoutNames && pagesWritten == plan.pages.size() &&
        std::all_of(pieceNames.begin(), pieceNames.end(), [&](const std::string& name) {
            return run.output.Listed().Find(std::string(kSiteFolder) + name) != nullptr;
        })) {
        for (const auto& name : pieceNames) made.insert(std::string(kSiteFolder) + name);
    } else if (!namesKept) {
        std::vector<std::string> paths;
        for (const auto& source : tree.Sources()) paths.emplace_back(source.path);
        std::vector<std::pair<std::string, std::string>> named;
        if (names) {
            // A name's line is given by its source's entry: a path once, not with each name.
            std::unordered_map<std::string_view, std::int64_t> entries;
            for (std::size_t i = 0; i < paths.size(); ++i) entries.emplace(paths[i], i);
            std::vector<std::int64_t> entryOf;
            for (const auto& page : plan.pages) {
                const auto found = entries.find(page.relative);
                entryOf.push_back(found == entries.end() ? -1 : found->second);
            }
            named = names->SearchEntries(entryOf, jobs);
        }
        SearchPieces(paths, jobs, named,
                     [&](SearchPiece piece) { putOwn(piece); });
    }
    putOwn({"site.css", std::string(kSiteStyleSheet)});
    putOwn({"site.js", std::string(kSiteScript)});
    // What an earlier site listed and this one did not make goes: the pages
    // of sources gone, folders emptied, pieces no longer needed. Other runs'
    // pages stay. With the same pages, every page listed was made; with the
    // names kept too, every file listed.
    std::unordered_set<std::string> pages;
    if (!run.earlier.samePaths)
        for (const auto& page : plan.pages) pages.insert(UnderOutputDir(plan, page));
    if (names) made.insert(kNamesRecord);  // below, once the rest is in place
    // The name pages written, listed last, in the order of their paths, and
    // looked for there: hundreds of thousands of them, each in `made` too,
    // took longer to hash and free than to list.
    std::size_t namePageCount = 0;
    for (const NotedFolder& folder : namePages) namePageCount += folder.pages.size();
    listed.reserve(listed.size() + namePageCount);
    const std::size_t namePagesFrom = listed.size();
    for (NotedFolder& folder : namePages)
        for (auto& [path, written] : folder.pages)
            if (written) listed.push_back({.path = std::move(path)});
    const auto namePageWritten = [&, namePagesTo = listed.size()](const std::string& path) {
        const auto begin = listed.begin() + static_cast<std::ptrdiff_t>(namePagesFrom);
        const auto end = listed.begin() + static_cast<std::ptrdiff_t>(namePagesTo);
        const auto at = std::lower_bound(begin, end, path, [](const ManifestEntry& entry, const std::string& p) { return entry.path < p; });
        return at != end && at->path == path;
    };
    std::vector<std::string> stale;
    if (!namesKept) {
        for (const auto& entry : run.output.Listed().Entries()) {
            const bool gone = entry.source.empty() ? !made.contains(entry.path) && !namePageWritten(entry.path)
                                                   : !run.earlier.samePaths && MadeBySite(entry) && !pages.contains(entry.path);
            if (gone) stale.push_back(entry.path);
        }
    }
    run.output.List(std::move(listed));
    for (const auto& path : stale) allWritten = run.output.Remove(path) && allWritten;
    // The record of what the names were found from, when all that they gave is in place.
    if (names) {
        std::vector<const ManifestEntry*> entries(plan.pages.size());
        if (allWritten)
            ForEachJob(entries.size(), jobs, [&](std::size_t i) { entries[i] = run.output.Listed().Find(UnderOutputDir(plan, plan.pages[i])); });
        const std::string record = allWritten && SourcesAsWalked(plan, jobs) ? NamesRecord(ctagsStamp, entries) : "";
        if (record.empty()) {
            allWritten = run.output.Remove(kNamesRecord) && allWritten;
        } else {
            const PageResult result = WriteOwn(run, kNamesRecord, record);
            progress.Say(result.messages);
            allWritten &= result.written;
            if (result.written) run.output.List({{.path = kNamesRecord}});
        }
    }
    allWritten = run.output.Save(plan.started) && allWritten;
    // A site made whole is one that a run of the same key would leave as it
    // is, once it trusts the stamps.
    allWritten = run.output.Record(allWritten && !run.output.InsideWalked()) && allWritten;
    SayFinished(arguments, progress, folders.size(), ownFiles, pagesWritten);
    const bool noneLeftOut = plan.leftOut + pagesLeftOut == 0;
    return allWritten && (noneLeftOut || !arguments.strict);
}
