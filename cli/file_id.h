#pragma once
// What tells one file from every other, whatever names lead to it.

#include <sys/stat.h>

#include <compare>

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileId&) const = default;
};

inline FileId IdOf(const struct stat& file) { return {file.st_dev, file.st_ino}; }
