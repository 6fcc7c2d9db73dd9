#pragma once
// Where a site's names lead, and the links that a page puts on them: a name
// defined once leads to its line, a name defined more than once to its own
// page, and so does the definition itself, where a reader looks for uses.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/names/name_table.h"
#include "convert/emitter.h"
#include "convert/word_links.h"

// The page of a name, below the site's own folder: "n/SS/NAME.html", SS two
// hex digits of the name's hash, so that no folder holds more than about a
// 256th of the names. Each capital letter of the name is "-" and its small
// letter, so that names that differ only in case keep pages of their own on
// any file system; a name over 200 bytes is cut there and ends with its
// whole hash; no page is called "index.html". Links to these pages are on
// most words of a tree: the path is kept short.
std::string NamePagePath(std::string_view name);

// The URL of the page `to` from the page `from`, both below the site's top:
// only the folders they do not share climbed and named.
std::string RelativeUrl(std::string_view from, std::string_view to);

struct NameUse {
    std::uint32_t name = 0;
    std::uint32_t line = 0;
    auto operator<=>(const NameUse&) const = default;
};

// The uses of every name, gathered from sources as they are read, in any
// order and from any thread: the number of lines that use each, and the
// first kListedUses of them in the order of sources and lines.
class NameUses {
public:
    // A name page lists this many uses at most, so that it stays below
    // about 50 KB and opens at once; the number of the others is given.
    static constexpr std::size_t kListedUses = 1000;

    struct Place {
        std::uint32_t file = 0;
        std::uint32_t line = 0;
        auto operator<=>(const Place&) const = default;
    };
    struct Listed {
        std::uint64_t count = 0;
        std::vector<Place> first;  // sorted
    };

    explicit NameUses(std::size_t names);

    // `uses` in order of name, each (name, line) once.
    void Add(std::uint32_t file, const std::vector<NameUse>& uses);
    const Listed& Of(std::uint32_t name) const { return m_listed[name]; }

private:
    static constexpr std::size_t kLocks = 64;
    std::vector<Listed> m_listed;
    std::mutex m_locks[kLocks];  // of the names whose number leaves that remainder
};

// What a word of code is to the names: none of them, a use of one, or one
// where it is defined. The header name of an #include line, which has its
// own link, is none.
enum class NameRole { none, use, definition };
NameRole RoleOf(const NameTable& names, std::uint32_t file, std::string_view before, std::string_view word,
                std::size_t line, std::uint32_t& name);

// Records the uses of the names in one source.
class NameUseRecorder final : public WordLinks {
public:
    NameUseRecorder(const NameTable& names, std::uint32_t file) : m_names(names), m_file(file) {}

    // Records, links nothing.
    bool Link(std::string_view before, std::string_view word, std::size_t line, Text& open, Text& close) override;

    // Each name's lines in this source, once each, in order of name and line.
    std::vector<NameUse> TakeUses();

private:
    const NameTable& m_names;
    const std::uint32_t m_file;
    std::vector<NameUse> m_uses;
};

// The pages of a site with names, as paths below its top. A name has a page
// when it is defined more than once or used: a page of one definition and
// no use would only repeat the line it is linked from.
class NameSiteMap {
public:
    // `sources`: each source's path below the top, by its number; its page
    // is that path with ".html". `ownFolder`: the site's own folder ("x/").
    NameSiteMap(const NameTable& names, const NameUses& uses, std::vector<std::string> sources,
                const std::string& ownFolder);

    const NameTable& Names() const { return m_names; }
    std::size_t Sources() const { return m_sources.size(); }
    const std::string& Source(std::uint32_t file) const { return m_sources[file]; }
    const std::string& SourcePage(std::uint32_t file) const { return m_sourcePages[file]; }
    bool HasPage(std::uint32_t name) const { return !m_namePages[name].empty(); }
    const std::string& NamePage(std::uint32_t name) const { return m_namePages[name]; }

private:
    const NameTable& m_names;
    std::vector<std::string> m_sources;
    std::vector<std::string> m_sourcePages;
    std::vector<std::string> m_namePages;  // empty: none
};

// The links of one source's page: a name defined once leads to its line, a
// name defined more than once to its page, and so does the definition
// itself, where a reader looks for uses.
class PageNameLinks final : public WordLinks {
public:
    PageNameLinks(const NameSiteMap& site, std::uint32_t file);

    bool Link(std::string_view before, std::string_view word, std::size_t line, Text& open, Text& close) override;

private:
    struct Targets {
        Text toDefinition;  // for a name defined once
        Text toNamePage;    // for a name with a page
    };
    const Targets& TargetsOf(std::uint32_t name);

    const NameSiteMap& m_site;
    const std::uint32_t m_file;
    TextStore m_store;
    Text m_close;
    std::unordered_map<std::uint32_t, Targets> m_targets;
};
