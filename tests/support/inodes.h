#pragma once
// The inode of every file and folder below a folder, by its path there: a
// run that rewrites nothing leaves them all as they were.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

inline std::map<std::string, ino_t> InodesBelow(const std::filesystem::path& folder) {
    std::map<std::string, ino_t> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        found[std::filesystem::relative(entry.path(), folder).string()] = info.st_ino;
    }
    return found;
}
