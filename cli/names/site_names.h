#pragma once
// The names of one site: found before its pages, their uses counted in a
// first read of the sources, linked while the pages are written, given
// pages of their own after them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/names/ctags_run.h"
#include "cli/names/name_links.h"
#include "cli/names/name_pages.h"

class KeywordSet;
struct Markup;

class SiteNames {
public:
    // The definitions in `sources`, whose paths below the site's top are
    // `below`; none when ctags is missing or fails, which is said once on
    // standard error. `verbose`: says what was found, and how long ctags took.
    static std::unique_ptr<SiteNames> Find(const std::vector<TagSource>& sources, std::vector<std::string> below,
                                           const std::string& ownFolder, unsigned processes, bool verbose);
    SiteNames(const SiteNames&) = delete;
    SiteNames& operator=(const SiteNames&) = delete;

    const NameTable& Names() const { return m_table; }

    // From any thread, for each source before any page is written.
    void AddUses(std::uint32_t file, const std::vector<NameUse>& uses) { m_uses.Add(file, uses); }
    // Once every source's uses are in: which names have pages, and where.
    void MapPages();

    // After MapPages.
    const NameSiteMap& Map() const { return *m_map; }
    // All that a source's page takes from the names besides its own bytes:
    // each name's definitions and whether it has a page, as one number.
    std::uint64_t Digest() const;
    // The list for the top of the page of `file`.
    std::string DefinedList(std::uint32_t file) const { return DefinedNamesList(*m_map, m_defined[file]); }

    // What a name's page holds: where it goes below the top, the name, the
    // figures for its bar, the body.
    struct NamePage {
        const std::string& path;
        std::string_view name;
        std::string facts;
        std::string body;
    };
    // Calls `put` for each name's page, from up to `threads` threads at
    // once; the lines of the definitions are read from `sources` again.
    void ForEachNamePage(const std::vector<TagSource>& sources, const Markup& markup, const KeywordSet& keywords,
                         unsigned threads, const std::function<void(const NamePage& page)>& put) const;

    // The names for the search: each name and its URL from the top, its
    // page's or, for a name without one, its line's.
    std::vector<std::pair<std::string, std::string>> SearchEntries() const;

private:
    SiteNames(std::vector<FoundDefinition> found, std::vector<std::string> below, std::string ownFolder);

    NameTable m_table;
    NameUses m_uses;
    std::vector<std::string> m_below;
    std::string m_ownFolder;
    std::optional<NameSiteMap> m_map;
    std::vector<std::vector<NameUse>> m_defined;
};
