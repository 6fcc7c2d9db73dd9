#include "cli/site/include_links.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "cli/folder.h"
#include "cli/index_page.h"
#include "cli/jobs.h"

namespace {

std::string_view FileName(std::string_view path) { return path.substr(path.rfind('/') + 1); }

std::string_view FolderOf(std::string_view path) { return path.substr(0, path.rfind('/') + 1); }

// A character of a line as shown, and the bytes of mark-up it came from.
struct Shown {
    char c;
    std::size_t from;  // its first byte in the page
    std::size_t to;    // after its last
};

// The text of `html` from `begin` to `end` as a reader sees it, up to
// kDirectiveText bytes of it: tags left out, the escapes read back. An escape
// may be cut by tags ("&<span>lt</span>;" when "lt" is a keyword).
std::vector<Shown> ShownText(std::string_view html, std::size_t begin, std::size_t end) {
    std::vector<Shown> bytes;
    for (std::size_t at = begin; at < end && bytes.size() < kDirectiveText; ++at) {
        if (html[at] == '<') {
            const std::size_t close = html.find('>', at);
            if (close == std::string_view::npos || close >= end) break;
            at = close;
            continue;
        }
        bytes.push_back({html[at], at, at + 1});
    }
    static constexpr std::pair<std::string_view, char> kEscapes[] = {{"lt;", '<'}, {"amp;", '&'}, {"gt;", '>'}, {"quot;", '"'}};
    std::vector<Shown> text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        Shown shown = bytes[i];
        if (shown.c == '&') {
            for (const auto& [name, c] : kEscapes) {
                std::size_t k = 0;
                while (k < name.size() && i + 1 + k < bytes.size() && bytes[i + 1 + k].c == name[k]) ++k;
                if (k != name.size()) continue;
                shown = {c, shown.from, bytes[i + name.size()].to};
                i += name.size();
                break;
            }
        }
        text.push_back(shown);
    }
    return text;
}

// Whether the tags in `html` close what they open, and only that.
bool Balanced(std::string_view html) {
    int depth = 0;
    for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        depth += at + 1 < html.size() && html[at + 1] == '/' ? -1 : 1;
        if (depth < 0) return false;
    }
    return depth == 0;
}

constexpr std::string_view kInclude = "include";

// The included name of a directive line, and where its delimiters lie.
struct Directive {
    std::string name;
    bool quoted;
    std::size_t from;  // the opening delimiter's first byte in the page
    std::size_t to;    // after the closing one
};

std::optional<Directive> DirectiveOf(const std::vector<Shown>& text) {
    std::size_t at = 0;
    const auto blanks = [&] {
        while (at < text.size() && (text[at].c == ' ' || text[at].c == '\t')) ++at;
    };
    const auto word = [&](std::string_view expected) {
        for (const char c : expected) {
            if (at >= text.size() || text[at].c != c) return false;
            ++at;
        }
        return true;
    };
    blanks();
    if (!word("#")) return std::nullopt;
    blanks();
    if (!word(kInclude)) return std::nullopt;
    blanks();
    if (at >= text.size() || (text[at].c != '"' && text[at].c != '<')) return std::nullopt;
    const bool quoted = text[at].c == '"';
    const char closing = quoted ? '"' : '>';
    const std::size_t open = at++;
    Directive directive{{}, quoted, text[open].from, 0};
    for (; at < text.size() && text[at].c != closing; ++at) directive.name += text[at].c;
    if (at >= text.size() || directive.name.empty()) return std::nullopt;
    directive.to = text[at].to;
    return directive;
}

}  // namespace

std::optional<std::string> NormalPath(std::string_view path) {
    if (IsPlainRelative(path)) return std::string(path);  // most are
    std::vector<std::string_view> parts;
    for (std::size_t from = 0; from <= path.size();) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view part = path.substr(from, slash - from);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = slash + 1;
    }
    std::string normal;
    for (const auto part : parts) {
        if (!normal.empty()) normal += '/';
        normal += part;
    }
    return normal;
}

IncludeResolver::IncludeResolver(const std::vector<std::string_view>& paths, std::vector<std::string> folders,
                                 unsigned threads)
    : m_byName(paths.size()), m_folders(std::move(folders)) {
    // Hashed and sorted by their hashes, not by the names: a comparison sort
    // of a large tree's names took longer than the rest of a one-page update.
    ForEachJob(paths.size(), threads,
               [&](std::size_t i) { m_byName[i] = {std::hash<std::string_view>()(FileName(paths[i])), paths[i]}; });
    SortByHash(m_byName, [](const Named& named) { return named.nameHash; });
}

template <typename Each>
void IncludeResolver::ForEachNamed(std::string_view name, Each each) const {
    const std::size_t hash = std::hash<std::string_view>()(name);
    for (auto at = std::lower_bound(m_byName.begin(), m_byName.end(), hash,
                                    [](const Named& named, std::size_t wanted) { return named.nameHash < wanted; });
         at != m_byName.end() && at->nameHash == hash; ++at)
        if (FileName(at->path) == name && !each(at->path)) return;
}

std::optional<std::string> IncludeResolver::Existing(const std::string& path) const {
    const auto normal = NormalPath(path);
    if (!normal) return std::nullopt;
    bool found = false;
    ForEachNamed(FileName(*normal), [&](std::string_view named) { return !(found = named == *normal); });
    return found ? normal : std::nullopt;
}

std::optional<std::string> IncludeResolver::UniqueEnding(std::string_view included) const {
    const auto normal = NormalPath(included);
    if (!normal || normal->empty() || included.find("..") != std::string_view::npos) return std::nullopt;
    const std::string ending = '/' + *normal;
    std::optional<std::string> found;
    bool twice = false;  // the reader could not tell which
    ForEachNamed(FileName(*normal), [&](std::string_view path) {
        if (path != *normal && !path.ends_with(ending)) return true;
        twice = found.has_value();
        found = path;
        return !twice;
    });
    return twice ? std::nullopt : found;
}

std::optional<std::string> IncludeResolver::Resolve(std::string_view from, std::string_view included, bool quoted) const {
    if (included.starts_with('/')) return std::nullopt;  // a system's own header
    if (quoted) {
        if (auto beside = Existing(std::string(FolderOf(from)).append(included))) return beside;
    }
    for (const auto& folder : m_folders) {
        if (auto found = Existing(folder + std::string(included))) return found;
    }
    return UniqueEnding(included);
}

void LinkIncludes(std::string& body, std::string_view numberClose, std::string_view from, const std::string& up,
                  const IncludeResolver& resolver) {
    // A thread's pages take turns with its buffer, swapped with theirs: the
    // memory of neither is given back and faulted in again for the next page.
    thread_local std::string t_linked;
    std::string& linked = t_linked;
    linked.clear();
    std::size_t copied = 0;   // of body, into linked
    std::size_t scanned = 0;  // tags counted up to here
    int depth = 0;            // spans open at `scanned`: a comment or a string that goes on from an earlier line
    const std::string_view page = body;
    // memmem skips ahead where find() would stop at every 'i' of the code.
    const auto next = [page](std::size_t from) -> std::size_t {
        if (from >= page.size()) return std::string_view::npos;
        const void* found = ::memmem(page.data() + from, page.size() - from, kInclude.data(), kInclude.size());
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - page.data()) : std::string_view::npos;
    };
    for (std::size_t hit = next(0); hit != std::string_view::npos;) {
        const std::size_t lineStart = page.rfind('\n', hit) + 1;  // npos + 1 is 0
        std::size_t lineEnd = page.find('\n', hit);
        if (lineEnd == std::string_view::npos) lineEnd = page.size();
        for (std::size_t at = page.find('<', scanned); at < lineStart; at = page.find('<', at + 1))
            depth += page[at + 1] == '/' ? -1 : 1;
        scanned = lineStart;
        const std::size_t numbered = page.find(numberClose, lineStart);
        if (depth == 0 && numbered < lineEnd) {
            const auto directive = DirectiveOf(ShownText(page, numbered + numberClose.size(), lineEnd));
            if (directive && Balanced(page.substr(directive->from, directive->to - directive->from))) {
                if (const auto target = resolver.Resolve(from, directive->name, directive->quoted)) {
                    linked.append(page, copied, directive->from - copied);
                    linked += "<a href=\"" + up + UrlOf(*target) + ".html\">";
                    linked.append(page, directive->from, directive->to - directive->from);
                    linked += "</a>";
                    copied = directive->to;
                }
            }
        }
        hit = next(lineEnd);
    }
    if (copied == 0) return;
    linked.append(page, copied);
    body.swap(linked);
}
