#include "cli/run_files.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "cli/jobs.h"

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
    // Ordered by inode a digit at a time: a comparison sort of a large
    // tree's took longer than an update of one page did besides.
    const auto byInode = [](const FileId& a, const FileId& b) { return a.inode < b.inode; };
    std::call_once(later.looked, [&later] {
        later.sources = later.look();
        SortByHash(later.sources, [](const FileId& source) { return static_cast<std::uint64_t>(source.inode); });
    });
    const auto [first, last] = std::equal_range(later.sources.begin(), later.sources.end(), id, byInode);
    if (std::find(first, last, id) != last) return Role::source;
    return std::nullopt;
}
