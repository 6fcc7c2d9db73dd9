#include "cli/names/site_names.h"

#include <numeric>

#include "cli/jobs.h"
#include "cli/messages.h"

SiteNames::SiteNames(std::vector<FoundDefinition> found, std::vector<std::string> below, const std::string& ownFolder)
    : m_table(std::move(found)), m_map(m_table, std::move(below), ownFolder), m_uses(m_table.Size()),
      m_defined(DefinedByFile(m_table, m_map.Sources())) {}

std::unique_ptr<SiteNames> SiteNames::Find(const std::vector<TagSource>& sources, std::vector<std::string> below,
                                           const std::string& ownFolder, unsigned processes) {
    DefinitionSearch search = FindDefinitions(sources, processes);
    switch (search.outcome) {
    case DefinitionSearch::Outcome::missing:
        Complain("ctags", "not found: the site has no links on names (Debian's package universal-ctags has it)");
        return nullptr;
    case DefinitionSearch::Outcome::failed:
        Complain("ctags", "failed (" + search.failure + "): the site has no links on names");
        return nullptr;
    case DefinitionSearch::Outcome::found: break;
    }
    return std::unique_ptr<SiteNames>(new SiteNames(std::move(search.definitions), std::move(below), ownFolder));
}

void SiteNames::ForEachNamePage(const std::vector<TagSource>& sources, const Markup& markup,
                                const KeywordSet& keywords, unsigned threads,
                                const std::function<void(const NamePage& page)>& put) const {
    std::vector<std::string> paths;
    for (const TagSource& source : sources) paths.push_back(source.path);
    const DefinitionLines lines(m_table, paths, threads);
    // Batches of consecutive names, so that the threads share the work.
    constexpr std::size_t kNamesABatch = 256;
    std::vector<std::size_t> ends;
    for (std::size_t end = kNamesABatch; end < m_table.Size(); end += kNamesABatch) ends.push_back(end);
    if (m_table.Size() != 0) ends.push_back(m_table.Size());
    RunJobs(
        ends, threads,
        [&](std::size_t name) {
            const auto id = static_cast<std::uint32_t>(name);
            put({m_map.NamePage(id), m_table.Name(id), NamePageFacts(m_map, m_uses, id),
                 NamePageBody(m_map, m_uses, lines, id, markup, keywords)});
        },
        [](std::size_t) {});
}

std::vector<std::pair<std::string, std::string>> SiteNames::SearchEntries() const {
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(m_table.Size());
    for (std::uint32_t id = 0; id < m_table.Size(); ++id) entries.emplace_back(m_table.Name(id), m_map.NamePage(id));
    return entries;
}
