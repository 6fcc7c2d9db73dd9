#pragma once
// The files that a run reads, which no page may replace.

#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cli/file_id.h"

// Filled before the pages are written; then read from any number of threads.
class RunFiles {
public:
    enum class Role { source, keywordList };

    void Add(const struct stat& file, Role role) { Add(IdOf(file), role); }
    void Add(FileId file, Role role);
    // Sources whose identities no one looked at yet: `look` tells them the
    // first time a file's role is asked, which a page into a free name never does.
    void AddSourcesLater(std::function<std::vector<FileId>()> look);
    std::optional<Role> RoleOf(const struct stat& file) const;

private:
    struct Later {
        std::function<std::vector<FileId>()> look;
        std::once_flag looked;
        std::vector<FileId> sources;  // sorted, once looked
    };

    std::map<FileId, Role> m_files;
    std::unique_ptr<Later> m_later;
};
