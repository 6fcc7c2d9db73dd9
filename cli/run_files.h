#pragma once
// The files that a run reads, which no page may replace.

#include <sys/stat.h>

#include <map>
#include <optional>

#include "cli/file_id.h"

// Filled before the pages are written; then read from any number of threads.
class RunFiles {
public:
    enum class Role { source, keywordList };

    void Add(const struct stat& file, Role role) { Add(IdOf(file), role); }
    void Add(FileId file, Role role);
    std::optional<Role> RoleOf(const struct stat& file) const;

private:
    std::map<FileId, Role> m_files;
};
