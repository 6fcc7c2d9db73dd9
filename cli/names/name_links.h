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

// The page of a name, below the site's own folder: "names/SS/NAME.HASH.html",
// SS two hex digits of the hash, so that no folder holds more than a 256th
// of the names. The name is cut to 200 bytes and the hash is of all of it,
// so that names that differ only in case, or after their 200th byte, get
// pages of their own on any file system; no page is called "index.html".
std::string NamePagePath(std::string_view name);

// The URL of the page `to` from the page `from`, both below the site's top:
// only the folders they do not share climbed and named.
std::string RelativeUrl(std::string_view from, std::string_view to);

// The pages of a site with names, as paths below its top.
class NameSiteMap {
public:
    // `sources`: each source's path below the top, by its number; its page
    // is that path with ".html". `ownFolder`: the site's own folder ("x/").
    NameSiteMap(const NameTable& names, std::vector<std::string> sources, const std::string& ownFolder);

    const NameTable& Names() const { return m_names; }
    std::size_t Sources() const { return m_sources.size(); }
    const std::string& Source(std::uint32_t file) const { return m_sources[file]; }
    const std::string& SourcePage(std::uint32_t file) const { return m_sourcePages[file]; }
    const std::string& NamePage(std::uint32_t name) const { return m_namePages[name]; }

private:
    const NameTable& m_names;
    std::vector<std::string> m_sources;
    std::vector<std::string> m_sourcePages;
    std::vector<std::string> m_namePages;
};

struct NameUse {
    std::uint32_t name = 0;
    std::uint32_t line = 0;
    auto operator<=>(const NameUse&) const = default;
};

// The links of one source's page, and the uses it has of the names (lines
// that define a name are no use of it).
class PageNameLinks final : public WordLinks {
public:
    PageNameLinks(const NameSiteMap& site, std::uint32_t file);

    // No link in the header name of an #include line, which has its own.
    bool Link(std::string_view before, std::string_view word, std::size_t line, Text& open, Text& close) override;

    // Each name's lines on this page, once each, in order of name and line.
    std::vector<NameUse> TakeUses();

private:
    struct Targets {
        Text toDefinition;  // for a name defined once
        Text toNamePage;
    };
    const Targets& TargetsOf(std::uint32_t name);

    const NameSiteMap& m_site;
    const std::uint32_t m_file;
    TextStore m_store;
    Text m_close;
    std::unordered_map<std::uint32_t, Targets> m_targets;
    std::vector<NameUse> m_uses;
};

// The uses of every name, gathered from pages as they are done, in any order
// and from any thread: the number of lines that use each, and the first
// kListedUses of them in the order of sources and lines.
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

    void Add(std::uint32_t file, const std::vector<NameUse>& uses);
    const Listed& Of(std::uint32_t name) const { return m_listed[name]; }

private:
    static constexpr std::size_t kLocks = 64;
    std::vector<Listed> m_listed;
    std::mutex m_locks[kLocks];  // of the names whose number leaves that remainder
};
