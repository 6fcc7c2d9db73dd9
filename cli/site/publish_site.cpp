#include "cli/site/publish_site.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/convert_page.h"
#include "cli/index_page.h"
#include "cli/input_file.h"
#include "cli/jobs.h"
#include "cli/messages.h"
#include "cli/output_target.h"
#include "cli/plan.h"
#include "cli/printable_name.h"
#include "cli/progress.h"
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

// The lines alone: the site writes the page around them once their end is known.
DocumentStyle SiteStyle(const PageFormat& format, bool plain) {
    DocumentStyle style = StyleFor(format.page);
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
};

class SiteRun {
public:
    SiteRun(const Arguments& arguments, const Plan& plan, const KeywordSet& keywords, const OutputTarget& target,
            std::vector<std::string> includeFolders)
        : m_arguments(arguments), m_plan(plan), m_keywords(keywords), m_target(target), m_heading(HeadingOf(arguments)),
          m_resolver(SitePaths(plan), std::move(includeFolders)) {}

    // The facts come first and the page around the lines is written when
    // their end is known: lines counted, bytes seen to be UTF-8 or not.
    SitePage Convert(const Page& page) const {
        SitePage site;
        const std::string source = SourceOf(m_plan, page);
        Guarded(site.result, source, [&] {
            InputFile file;
            if (const std::error_code why = file.Open(source)) {
                site.result.messages += MessageLine(source, "cannot open: " + OpenFailureText(why));
                return;
            }
            site.facts = {page.relative, static_cast<std::uint64_t>(file.Info().st_size), 0};
            const PageFormat& format = m_arguments.format;
            const bool plain = site.facts.size > kPlainPageBytes;
            const DocumentStyle style = SiteStyle(format, plain);
            // A thread keeps its buffer for the next page: no fresh memory to
            // fault in for each, no copy as the lines grow.
            thread_local std::string t_lines;
            std::string& lines = t_lines;
            lines.clear();
            lines.reserve(site.facts.size * 5 / 2 + 4096);
            StreamConverter converter(style, m_keywords, [&lines](std::string_view bytes) { lines.append(bytes); });
            FeedSource(file.Lines(), converter, format.encoding);
            converter.Finish();
            site.facts.lines = converter.Lines();
            file.Lines().Close();

            std::string charset = format.page.charset;
            if (!format.encoding.empty() || IsUtf8(lines)) charset = "utf-8";
            site.charsetNamed = !charset.empty();
            LinkIncludes(lines, kNumberClose, page.relative, UpFrom(page.relative), m_resolver);
            const std::string head = SourcePageHead(site.facts, m_heading, charset, style.lineEnd);
            const std::string foot = SourcePageFoot(style.lineEnd);
            PutPage(site.result, OutputOf(m_plan, page), file.Info(), m_target, [&](CStdioFile& out) {
                out.WriteString(head);
                // The lines go out from their own buffer; the mark-up around them is buffered.
                WriteCode(lines, plain, style.lineEnd, [&out](std::string_view text) {
                    if (text.size() > kBufferedText) out.Write(text);
                    else out.WriteString(text);
                });
                out.WriteString(foot);
            });
            site.result.lines = site.facts.lines;
        });
        return site;
    }

    // Writes a file of the site's own, or a folder's page.
    PageResult Write(const std::string& below, std::string_view text) const {
        std::string path = m_arguments.outputDir;
        if (!path.ends_with('/')) path += '/';
        return WritePage(path + below, text, m_target);
    }

    const SiteHeading& Heading() const { return m_heading; }

private:
    static std::vector<std::string> SitePaths(const Plan& plan) {
        std::vector<std::string> paths;
        paths.reserve(plan.pages.size());
        for (const auto& page : plan.pages) paths.push_back(page.relative);
        return paths;
    }

    const Arguments& m_arguments;
    const Plan& m_plan;
    const KeywordSet& m_keywords;
    const OutputTarget& m_target;
    const SiteHeading m_heading;
    const IncludeResolver m_resolver;
};

}  // namespace

bool PublishSite(const Arguments& arguments, const Plan& plan, const KeywordSet& keywords, const OutputTarget& target,
                 bool progressShown) {
    std::vector<std::string> includeFolders;
    if (!IncludeFolders(arguments, includeFolders) || !CheckFolderPageNames(plan)) return false;
    const SiteRun run(arguments, plan, keywords, target, std::move(includeFolders));

    std::uint64_t bytes = 0;
    for (const auto& page : plan.pages) bytes += page.size;
    Progress progress(progressShown, plan.pages.size(), bytes);
    std::vector<SitePage> results(plan.pages.size());
    std::vector<SiteSource> written;
    const auto convert = [&](std::size_t i) {
        results[i] = run.Convert(plan.pages[i]);
        progress.Done(plan.pages[i].size);
    };
    const auto report = [&](std::size_t i) {
        SitePage page = std::move(results[i]);
        if (page.result.written) {
            written.push_back(std::move(page.facts));
            if (!page.charsetNamed)
                page.result.messages += MessageLine(SourceOf(plan, plan.pages[i]),
                                                    "neither UTF-8 nor given a --charset: its page names no character set");
            if (arguments.verbose) page.result.messages += "varnim: wrote " + PrintableName(OutputOf(plan, plan.pages[i])) + "\n";
        }
        progress.Say(page.result.messages);
    };
    const unsigned jobs = plan.ordered ? 1 : arguments.jobs ? arguments.jobs : OnlineCores();
    RunJobs(FolderBatches(plan, kMostPagesInABatch), jobs, convert, report);
    const std::size_t pagesWritten = written.size();

    // The folders' pages, then the site's own files.
    const SiteTree tree(std::move(written));
    std::vector<std::string> folders;
    for (const auto& [folder, unused] : tree.Folders()) folders.push_back(folder);
    std::vector<PageResult> folderResults(folders.size());
    std::vector<std::size_t> ends;
    for (std::size_t end = kMostPagesInABatch; end < folders.size(); end += kMostPagesInABatch) ends.push_back(end);
    ends.push_back(folders.size());
    bool allWritten = pagesWritten == plan.pages.size() && !plan.walkFailed;
    RunJobs(
        ends, jobs, [&](std::size_t i) { folderResults[i] = run.Write(folders[i] + "index.html", FolderPage(tree, folders[i], run.Heading())); },
        [&](std::size_t i) {
            allWritten &= folderResults[i].written;
            progress.Say(folderResults[i].messages);
        });

    std::vector<std::string> paths;
    for (const auto& source : tree.Sources()) paths.push_back(source.path);
    std::vector<SearchPiece> own = SearchPieces(paths, jobs);
    own.push_back({"site.css", std::string(kSiteStyleSheet)});
    own.push_back({"site.js", std::string(kSiteScript)});
    for (const auto& piece : own) {
        const PageResult result = run.Write(std::string(kSiteFolder) + piece.name, piece.text);
        allWritten &= result.written;
        progress.Say(result.messages);
    }
    if (arguments.verbose)
        progress.Say("varnim: wrote " + std::to_string(folders.size()) + " folder pages and " +
                     std::to_string(own.size()) + " files of the site's own\n");
    progress.Stop();
    if (!arguments.quiet && (progress.Appeared() || arguments.verbose)) progress.Say(progress.Summary(pagesWritten));
    return allWritten;
}
