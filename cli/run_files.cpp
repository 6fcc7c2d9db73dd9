#include "cli/run_files.h"

void RunFiles::Add(FileId file, Role role) { m_files.emplace(file, role); }

std::optional<RunFiles::Role> RunFiles::RoleOf(const struct stat& file) const {
    const auto found = m_files.find(IdOf(file));
    if (found == m_files.end()) return std::nullopt;
    return found->second;
}
