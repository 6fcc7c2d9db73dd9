#include "cli/names/site_names.h"

#include <chrono>
#include <cstdio>
#include <numeric>

#include "cli/index_page.h"
#include "cli/jobs.h"
#include "cli/messages.h"

SiteNames::SiteNames(std::vector<FoundDefinition> found, std::vector<std::string> below, std::string ownFolder)
    : m_table(std::move(found)), m_uses(m_table.Size()), m_below(std::move(below)), m_ownFolder(std::move(ownFolder)),
      m_defined(DefinedByFile(m_table, m_below.size())) {}

std::uint64_t SiteNames::Digest() const {
    std::uint64_t digest = 0xCBF29CE484222325u;
    const auto add = [&digest](std::uint64_t value) { digest = (digest ^ value) * 0x100000001B3u; };
    for (std::uint32_t id = 0; id < m_table.Size(); ++id) {
        for (const char c : m_table.Name(id)) add(static_cast<unsigned char>(c));
        add(m_map->HasPage(id) ? 0x100 : 0x101);
        for (const Definition& definition : m_table.Definitions(id))
            add(std::uint64_t{definition.file} << 40 ^ std::uint64_t{definition.line} << 8 ^ static_cast<unsigned>(definition.kind));
    }
    return digest;
}

void SiteNames::MapPages() { m_map.emplace(m_table, m_uses, std::move(m_below), m_ownFolder); }

std::unique_ptr<SiteNames> SiteNames::Find(const std::vector<TagSource>& sources, std::vector<std::string> below,
                                           const std::string& ownFolder, unsigned processes, bool verbose) {
    const auto start = std::chrono::steady_clock::now();
    DefinitionSearch search = FindDefinitions(sources, processes);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    switch (search.outcome) {
    case DefinitionSearch::Outcome::missing:
        Complain("ctags", "not found: the site has no links on names (Debian's package universal-ctags has it)");
        return nullptr;
    case DefinitionSearch::Outcome::failed:
        Complain("ctags", "failed (" + search.failure + "): the site has no links on names");
        return nullptr;
    case DefinitionSearch::Outcome::found: break;
    }
    const std::size_t definitions = search.definitions.size();
    std::unique_ptr<SiteNames> names(new SiteNames(std::move(search.definitions), std::move(below), ownFolder));
    if (verbose) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", took.count());
        std::fprintf(stderr, "varnim: ctags found %zu definitions of %zu names in %s s\n", definitions,
                     names->m_table.Size(), seconds);
    }
    return names;
}

void SiteNames::ForEachNamePage(const std::vector<TagSource>& sources, const Markup& markup,
                                const KeywordSet& keywords, unsigned threads,
                                const std::function<void(const NamePage& page)>& put) const {
    std::vector<std::string> paths;
    for (const TagSource& source : sources) paths.push_back(source.path);
    const DefinitionLines lines(*m_map, paths, threads);
    // Batches of consecutive names, so that the threads share the work.
    constexpr std::size_t kNamesABatch = 256;
    std::vector<std::size_t> ends;
    for (std::size_t end = kNamesABatch; end < m_table.Size(); end += kNamesABatch) ends.push_back(end);
    if (m_table.Size() != 0) ends.push_back(m_table.Size());
    RunJobs(
        ends, threads,
        [&](std::size_t name) {
            const auto id = static_cast<std::uint32_t>(name);
            if (!m_map->HasPage(id)) return;
            put({m_map->NamePage(id), m_table.Name(id), NamePageFacts(*m_map, m_uses, id),
                 NamePageBody(*m_map, m_uses, lines, id, markup, keywords)});
        },
        [](std::size_t) {});
}

std::vector<std::pair<std::string, std::string>> SiteNames::SearchEntries() const {
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(m_table.Size());
    for (std::uint32_t id = 0; id < m_table.Size(); ++id) {
        const Definition& first = m_table.Definitions(id).front();
        entries.emplace_back(m_table.Name(id), m_map->HasPage(id)
                                                   ? UrlOf(m_map->NamePage(id))
                                                   : UrlOf(m_map->SourcePage(first.file)) + "#L" + std::to_string(first.line));
    }
    return entries;
}
