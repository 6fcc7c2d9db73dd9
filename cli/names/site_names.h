#pragma once
// The names of one site: found before its pages, linked and counted while
// they are written, given pages of their own after them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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
    // standard error.
    static std::unique_ptr<SiteNames> Find(const std::vector<TagSource>& sources, std::vector<std::string> below,
                                           const std::string& ownFolder, unsigned processes);

    SiteNames(const SiteNames&) = delete;
    SiteNames& operator=(const SiteNames&) = delete;

    const NameSiteMap& Map() const { return m_map; }

    // The list for the top of the page of `file`.
    std::string DefinedList(std::uint32_t file) const { return DefinedNamesList(m_map, m_defined[file]); }

    // From any thread, once a page is written.
    void AddUses(std::uint32_t file, const std::vector<NameUse>& uses) { m_uses.Add(file, uses); }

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
                         unsigned threads,
                         const std::function<void(const NamePage& page)>& put) const;

    // The names for the search: each name and its page, below the top.
    std::vector<std::pair<std::string, std::string>> SearchEntries() const;

private:
    SiteNames(std::vector<FoundDefinition> found, std::vector<std::string> below, const std::string& ownFolder);

    NameTable m_table;
    NameSiteMap m_map;
    NameUses m_uses;
    std::vector<std::vector<NameUse>> m_defined;
};
