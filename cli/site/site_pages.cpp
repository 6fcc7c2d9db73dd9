#include "cli/site/site_pages.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "cli/index_page.h"
#include "cli/jobs.h"

namespace {

std::string_view FolderOf(std::string_view path) { return path.substr(0, path.rfind('/') + 1); }

// The last part of "a/b/" or "a/b.c".
std::string_view LastName(std::string_view path) {
    if (path.ends_with('/')) path.remove_suffix(1);
    return path.substr(path.rfind('/') + 1);
}

std::string Plural(std::uint64_t count, std::string_view one, std::string_view many) {
    return Grouped(count) + ' ' + std::string(count == 1 ? one : many);
}

// The head of every page; `charset` empty declares none.
std::string Head(std::string_view title, const std::string& up, std::string_view charset, std::string_view lineEnd) {
    std::string head = "<!DOCTYPE html>";
    head.append(lineEnd);
    head += "<html lang=en><head>";
    if (!charset.empty()) head += "<meta charset=\"" + HtmlText(charset) + "\">";
    head += "<meta name=viewport content=\"width=device-width,initial-scale=1\"><title>" + HtmlText(title) +
            "</title><link rel=stylesheet href=\"" + up + std::string(kSiteFolder) + "site.css\"><script src=\"" + up +
            std::string(kSiteFolder) + "site.js\" defer></script></head><body>";
    head.append(lineEnd);
    return head;
}

// A trail of more folders than this shows its first and last ones only: the
// links to far folders grow with the depth, and a hostile tree of a few
// thousand folders in each other would make every page's trail quadratic.
constexpr std::size_t kFirstCrumbs = 2;
constexpr std::size_t kLastCrumbs = 9;

// The way down to `path` from the top: each folder linked, the last name not.
std::string Crumbs(std::string_view path, const SiteHeading& heading) {
    const std::string up = UpFrom(path);
    std::string bar;
    const bool top = path.empty();
    bar += top ? "<b>" + HtmlText(heading.topName) + "</b>"
               : "<a href=\"" + up + "index.html\">" + HtmlText(heading.topName) + "</a>";
    const std::size_t folders = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) - (path.ends_with('/') ? 1 : 0);
    const bool cut = folders > kFirstCrumbs + kLastCrumbs + 1;
    // Each folder on the way down, then the page's own name unlinked.
    std::size_t folder = 0;
    for (std::size_t from = 0; from < path.size(); ++folder) {
        std::size_t slash = path.find('/', from);
        const bool last = slash == std::string_view::npos || slash + 1 == path.size();
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view name = path.substr(from, slash - from);
        from = slash + 1;
        if (cut && folder >= kFirstCrumbs && folder < folders - kLastCrumbs) {
            if (folder == kFirstCrumbs) bar += " / &hellip;";
            continue;
        }
        bar += " / ";
        if (last) {
            bar += "<b>" + HtmlText(name) + "</b>";
        } else {
            bar += "<a href=\"" + UpFrom(path.substr(from)) + "index.html\">" + HtmlText(name) + "</a>";
        }
    }
    return bar;
}

// The bar at the top: where the page is, its figures, the search box. The
// box wakes with the script.
std::string Bar(const std::string& crumbs, const std::string& facts, std::string_view lineEnd) {
    std::string bar = "<header class=bar><nav class=crumbs>" + crumbs;
    bar += "</nav> <span class=facts>" + facts +
           "</span> <div class=find><input type=search id=find placeholder=\"Find a file (/)\" "
           "aria-label=\"Find a file by any part of its path\" autocomplete=off spellcheck=false disabled>"
           "<ol id=hits hidden></ol></div></header>";
    bar.append(lineEnd);
    return bar;
}

std::string Cell(const std::string& text) { return "<td class=num>" + text; }

}  // namespace

std::string Grouped(std::uint64_t value) {
    std::string digits = std::to_string(value);
    for (std::size_t at = digits.size(); at > 3;) {
        at -= 3;
        digits.insert(at, 1, ',');
    }
    return digits;
}

std::string SizeText(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return Plural(bytes, "byte", "bytes");
    double size = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (size >= 1024 && unit + 1 < std::size(kUnits)) size /= 1024, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", size);
    std::string shown = text;
    if (shown.ends_with(".0")) shown.resize(shown.size() - 2);
    return shown + ' ' + kUnits[unit];
}

std::string UpFrom(std::string_view path) {
    std::string up;
    for (const char c : FolderOf(path))
        if (c == '/') up += "../";
    return up;
}

SiteTree::SiteTree(std::vector<SiteSource> sources, unsigned threads) : m_sources(std::move(sources)) {
    SortOnThreads(m_sources, threads, [](const SiteSource& a, const SiteSource& b) { return a.path < b.path; });
    // Sorted as whole paths, the sources below a folder come together: each
    // folder is entered once, from the one above it.
    std::vector<std::pair<std::string_view, SiteFolder*>> chain{{"", &m_folders[""]}};  // the top down to the last source's folder
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        const SiteSource& source = m_sources[i];
        const std::string_view folder = FolderOf(source.path);
        while (!folder.starts_with(chain.back().first)) chain.pop_back();
        while (chain.back().first.size() < folder.size()) {
            const std::size_t above = chain.back().first.size();
            const std::string_view below = folder.substr(0, folder.find('/', above) + 1);
            chain.back().second->folders.emplace_back(below.substr(above, below.size() - above - 1));
            // Folders are met in the order of their paths: each goes at the end.
            chain.emplace_back(below, &m_folders.emplace_hint(m_folders.end(), std::string(below), SiteFolder{})->second);
        }
        chain.back().second->sources.push_back(i);
        for (const auto& [path, counted] : chain) {
            ++counted->files;
            counted->size += source.size;
            counted->lines += source.lines;
        }
    }
    // Sources were sorted as whole paths, where "a-b/" < "a/"; names are sorted apart.
    for (auto& [path, folder] : m_folders) std::sort(folder.folders.begin(), folder.folders.end());
}

std::string FolderPage(const SiteTree& tree, const std::string& folder, const SiteHeading& heading) {
    const SiteFolder& here = tree.Folders().at(folder);
    const std::string lineEnd = "\n";
    std::string facts = Plural(here.files, "file", "files") + ", " + Plural(here.lines, "line", "lines") + ", " +
                        SizeText(here.size);
    std::string page = Head(folder.empty() ? heading.topName : folder, UpFrom(folder), "utf-8", lineEnd) +
                       Bar(Crumbs(folder, heading), facts, lineEnd) + "<main>\n";
    if (folder.empty()) {
        page += "<p class=about>Published from ";
        for (std::size_t i = 0; i < heading.published.size(); ++i)
            page += (i ? ", <code>" : "<code>") + HtmlText(heading.published[i]) + "</code>";
        page += ": " + Plural(here.files, "file", "files") + ", " + Plural(here.lines, "line", "lines") + ", " +
                Plural(here.size, "byte", "bytes") + ". Sources over " + SizeText(kPlainPageBytes) +
                " are shown without colors, so that they load fast.</p>\n";
    }
    page += "<table class=list><thead><tr><th>name<th class=num>files<th class=num>lines<th class=num>size</thead>"
            "<tbody>\n";
    for (const auto& name : here.folders) {
        const SiteFolder& below = tree.Folders().at(folder + name + '/');
        page += "<tr class=folder><td><a href=\"" + UrlOf(name) + "/index.html\">" + HtmlText(name) + "/</a>" +
                Cell(Grouped(below.files)) + Cell(Grouped(below.lines)) + Cell(SizeText(below.size)) + "\n";
    }
    for (const std::size_t i : here.sources) {
        const SiteSource& source = tree.Sources()[i];
        const std::string_view name = LastName(source.path);
        page += "<tr><td><a href=\"" + UrlOf(name) + ".html\">" + HtmlText(name) + "</a>" + Cell("") +
                Cell(Grouped(source.lines)) + Cell(SizeText(source.size)) + "\n";
    }
    page += "</tbody></table>\n</main></body></html>\n";
    return page;
}

std::string SourcePageHead(const SiteSource& source, const SiteHeading& heading, std::string_view charset,
                           std::string_view lineEnd) {
    const std::string facts = Plural(source.lines, "line", "lines") + ", " + SizeText(source.size);
    std::string head = Head(source.path, UpFrom(source.path), charset, lineEnd) + Bar(Crumbs(source.path, heading), facts, lineEnd);
    if (source.size > kPlainPageBytes) {
        head += "<p class=note>Over " + SizeText(kPlainPageBytes) +
                ": shown without colors, so that the page loads fast. Every line keeps its number and link.</p>";
        head.append(lineEnd);
    }
    return head;
}

void WriteCode(std::string_view lines, std::string_view lineEnd, const std::function<void(std::string_view)>& write) {
    std::string open = "<pre class=code>";
    open.append(lineEnd);  // a line end right after <pre> is not shown
    write(open);
    write(lines);
    write("</pre>");
}

std::string SourcePageFoot(std::string_view lineEnd) {
    std::string foot = "</body></html>";
    foot.append(lineEnd);
    return foot;
}

// A name's page is one of millions: its head says no more than it must,
// without the tags that HTML lets a page leave out (head, body and their
// ends), its addresses unquoted and from the site's top, the page's base (a
// name page's links lead all over the tree), and the search box is left to
// the script.
std::string NamePageHead(std::string_view path, std::string_view name, const std::string& facts,
                         const SiteHeading& heading) {
    const std::string title = HtmlText(name), own(kSiteFolder);
    return "<!DOCTYPE html>\n<html lang=en><meta charset=utf-8><meta name=viewport "
           "content=\"width=device-width,initial-scale=1\"><base href=" + UpFrom(path) + "><title>" + title +
           "</title><link rel=stylesheet href=" + own + "site.css><script src=" + own + "site.js defer></script>"
           "<header class=bar><nav class=crumbs><a href=index.html>" + HtmlText(heading.topName) + "</a> / <b>" + title +
           "</b></nav> <span class=facts>" + facts + "</span> <div class=find></div></header>\n<main class=name>\n";
}

std::string NamePageFoot() { return "</main>\n"; }
