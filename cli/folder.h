#pragma once
// A folder held by its descriptor. What is looked up, made or opened in it is
// found there and nowhere else: no step below it is taken through a link, and
// a folder swapped for a link once it is open changes nothing, as no path is
// looked up twice.

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <system_error>

#include "cli/file_id.h"

class Folder {
public:
    Folder() = default;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    // The folder at `path`, which the user named: links on its way are followed.
    static std::error_code Open(const std::string& path, Folder& folder);

    // The folder `name` in this one, never a link; with `make`, made first
    // when it is missing (several threads may make it at once). A link there
    // is too_many_symbolic_link_levels, another file not_a_directory.
    std::error_code Child(std::string_view name, bool make, Folder& child) const;

    // The folder `relative` below this one ("" is a copy of this one; "a/b"
    // or "a/b/"), each step as Child.
    std::error_code Below(std::string_view relative, bool make, Folder& folder) const;

    // What lstat says of `name` in this folder; false when nothing is there.
    bool Look(std::string_view name, struct stat& info, std::error_code& error) const;

    int Descriptor() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // The folder's device and inode, as fstat gave them at its opening.
    const struct stat& Info() const { return m_info; }

private:
    std::error_code Adopt(int fd);
    // Child(name, true, child) for a name known to be missing: made first.
    std::error_code Make(std::string_view name, Folder& child) const;

    int m_fd = -1;
    struct stat m_info {};
};

// The folder at `path` while it is the folder `id`, held open for the
// thread's next call, which most often asks for the same one: the folder
// walked, for its sources and the pages beside them. Null when the path
// leads elsewhere now.
const Folder* HeldFolder(const std::string& path, FileId id);

// Opens `relative` below the folder `folder` with `flags`, in one step,
// failing where a link or ".." is on its way; -1 with errno when it cannot,
// also where the system cannot open so (then a step at a time will do).
int OpenBeneath(int folder, const std::string& relative, int flags);

// Whether `relative` is a plain path below a folder: parts split by single
// slashes, none empty, "." or "..", not absolute.
bool IsPlainRelative(std::string_view relative);

// The path the kernel knows the open file `fd` by, links resolved; false
// when it cannot tell (no /proc).
bool RealPathOf(int fd, std::string& path);

// Whether the real path `path` lies below the real folder `folder`.
bool IsBelow(std::string_view path, std::string_view folder);
