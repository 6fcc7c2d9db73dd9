#include "cli/run_files.h"

#include <algorithm>
#include <utility>

void RunFiles::Add(FileId file, Role role) { m_files.emplace(file, role); }

void RunFiles::AddSourcesLater(std::function<std::vector<FileId>()> look) {
    m_later = std::make_unique<Later>();
    m_later->look = std::move(look);
}

std::optional<RunFiles::Role> RunFiles::RoleOf(const struct stat& file) const {
    const FileId id = IdOf(file);
    const auto found = m_files.find(id);
    if (found != m_files.end()) return found->second;
    if (!m_later) return std::nullopt;
    Later& later = *m_later;
    std::call_once(later.looked, [&later] {
        later.sources = later.look();
        std::sort(later.sources.begin(), later.sources.end());
    });
    if (std::binary_search(later.sources.begin(), later.sources.end(), id)) return Role::source;
    return std::nullopt;
}
