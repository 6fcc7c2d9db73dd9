#pragma once
// The names of one site: found before its pages, looked for in a first
// quick read of the sources (which names are used, so have pages), linked
// and their uses counted while the pages are written, given pages of their
// own after them.

#include <atomic>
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
    // `below`, found by the ctags at `ctags` (ProgramPath); none when it is
    // missing (empty) or fails, which is said once on standard error.
    // `verbose`: says what was found, and how long ctags took.
    static std::unique_ptr<SiteNames> Find(const std::vector<TagSource>& sources, std::vector<std::string> below,
                                           const std::string& ownFolder, const std::string& ctags, unsigned processes,
                                           bool verbose);
    SiteNames(const SiteNames&) = delete;
    SiteNames& operator=(const SiteNames&) = delete;

    const NameTable& Names() const { return m_table; }

    // From any thread, for each source before MapPages: the source, read
    // again for its page; `linked`: its page has links, and LinksDigest
    // takes the names that occur in it from this one read.
    void NoteOccurrences(std::uint32_t file, const TagSource& source, bool linked);
    // Once every source's occurrences are in: which names have pages, and
    // where. `linked`: by source, whether its page has links. On up to
    // `threads` threads.
    void MapPages(const std::vector<bool>& linked, unsigned threads);
    // From any thread, for each source as its page is written or kept.
    void AddUses(std::uint32_t file, const std::vector<NameUse>& uses) { m_uses.Add(file, uses); }

    // After MapPages.
    const NameSiteMap& Map() const { return *m_map; }
    // All that the page of `file` takes from the names besides its own
    // bytes, as one number: the names it defines and where, and, on a page
    // with links, where each name that occurs in it leads. Each name that it
    // may link is among those: a page is kept while this stays. Once for
    // each source, from any thread.
    std::uint64_t LinksDigest(std::uint32_t file);
    // The list for the top of the page of `file`.
    std::string DefinedList(std::uint32_t file) const { return DefinedNamesList(*m_map, m_defined[file]); }

    // What a name's page holds: where it goes below the top, the name, the
    // figures for its bar, the body, and the number of its folder.
    struct NamePage {
        std::string path;
        std::string_view name;
        std::string facts;
        std::string body;
        unsigned folder = 0;
    };
    // Calls `put` for each name's page, from up to `threads` threads at
    // once, the pages of one folder from one thread one after another; the
    // lines of the definitions are read from `sources` again.
    void ForEachNamePage(const std::vector<TagSource>& sources, const Markup& markup, const KeywordSet& keywords,
                         unsigned threads, const std::function<void(const NamePage& page)>& put) const;

    // The names for the search: each name and where it leads as the
    // search's entries say it (SearchPieces): its page's folder's number
    // when its page is named by the name alone, else the URL from the top
    // of its page; for a name without one, its line, as its source's entry
    // and the line when `entryOf` (by source) has one (not -1), else as a
    // URL. Made on up to `threads` threads.
    std::vector<std::pair<std::string, std::string>> SearchEntries(const std::vector<std::int64_t>& entryOf,
                                                                   unsigned threads) const;

private:
    SiteNames(std::vector<FoundDefinition> found, std::vector<std::string> below, std::string ownFolder, unsigned threads);

    NameTable m_table;
    NameUses m_uses;
    std::vector<std::string> m_below;
    std::string m_ownFolder;
    std::optional<NameSiteMap> m_map;
    std::vector<std::vector<NameUse>> m_defined;
    std::unique_ptr<std::atomic<bool>[]> m_used;  // by name: see NameSiteMap
    std::vector<std::vector<std::uint32_t>> m_occurring;  // by source with links: the names in it, sorted, until LinksDigest
};
