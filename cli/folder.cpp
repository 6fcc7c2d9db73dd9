/*
 * Holds directories by descriptor and goes down from one to the next without following a link.
 * Each opening ends in Adopt, which takes the descriptor over and records what fstat says of it.
 * Below tries the whole way in one openat2 call first and falls back on Make and Child. A
 * descriptor has one owner: a move leaves the other Folder empty, and the destructor closes what
 * is still held. The free functions check relative paths, keep one folder open per thread and
 * compare real paths.
 */
#include "cli/folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cerrno>
#include <utility>

#include "file/posix_file.h"

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A link fails as ELOOP, another file that is no folder as ENOTDIR.
int OpenChild(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW);
    // O_DIRECTORY with O_NOFOLLOW makes Linux report a link as ENOTDIR too, so only this error
    // needs the second look that tells the two apart.
    if (fd >= 0 || errno != ENOTDIR) return fd;
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) errno = ELOOP;
    else errno = ENOTDIR;
    return -1;
}

}  // namespace

Folder::Folder(Folder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_info(other.m_info) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_info = other.m_info;
    }
    return *this;
}

Folder::~Folder() {
    if (m_fd >= 0) ::close(m_fd);
}

// A failed open leaves the folder already held as it was; errno must still be that of the open
// when this is called.
std::error_code Folder::Adopt(int fd) {
    if (fd < 0) return LastError();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
    return ::fstat(m_fd, &m_info) == 0 ? std::error_code() : LastError();
}

std::error_code Folder::Open(const std::string& path, Folder& folder) {
    return folder.Adopt(::open(path.empty() ? "." : path.c_str(), kFolderFlags));
}

std::error_code Folder::Child(std::string_view name, bool make, Folder& child) const {
    const int fd = OpenChild(m_fd, std::string(name));
    if (fd < 0 && errno == ENOENT && make) return Make(name, child);
    return child.Adopt(fd);
}

std::error_code Folder::Make(std::string_view name, Folder& child) const {
    const std::string plain(name);
    // EEXIST is no failure, as another thread may have made the folder first; OpenChild then still
    // refuses a link or a plain file of that name.
    if (::mkdirat(m_fd, plain.c_str(), 0777) != 0 && errno != EEXIST) return LastError();
    return child.Adopt(OpenChild(m_fd, plain));
}

std::error_code Folder::Below(std::string_view relative, bool make, Folder& folder) const {
    // In one step where the whole way is there; where the end of it is
    // missing, the folder above it in the same way, and the last one made in
    // that. Else, or where the system cannot, a step at a time.
    const std::string_view plain = relative.ends_with('/') ? relative.substr(0, relative.size() - 1) : relative;
    if (IsPlainRelative(plain)) {
        const std::error_code failed = folder.Adopt(OpenBeneath(m_fd, std::string(plain), kFolderFlags));
        const bool missing = failed == std::errc::no_such_file_or_directory;
        if (!failed || (missing && !make)) return failed;
        if (missing) {
            const std::size_t slash = plain.rfind('/');
            if (slash == std::string_view::npos) return Make(plain, folder);
            Folder above;
            // For "a/b/c" with only "a" there, this call asks for "a/b", which in turn opens "a"
            // and makes "b"; then "c" is made in `above`.
            if (const std::error_code failedAbove = Below(plain.substr(0, slash), true, above)) return failedAbove;
            return above.Make(plain.substr(slash + 1), folder);
        }
    }
    // The walk starts from a duplicate, so that `folder` can close its descriptor at each step
    // while this one stays open.
    if (const std::error_code failed = folder.Adopt(::fcntl(m_fd, F_DUPFD_CLOEXEC, 0))) return failed;
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string_view step = relative.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        // Empty steps are skipped, so "a//b" and "/a" still lead below this folder.
        if (step.empty()) continue;
        if (step == "." || step == "..") return std::make_error_code(std::errc::invalid_argument);
        Folder next;
        if (const std::error_code failed = folder.Child(step, make, next)) return failed;
        folder = std::move(next);
    }
    return {};
}

bool Folder::Look(std::string_view name, struct stat& info, std::error_code& error) const {
    error.clear();
    if (::fstatat(m_fd, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return true;
    // A missing name gives false with `error` clear; any other failure gives false with `error`
    // set.
    if (errno != ENOENT) error = LastError();
    return false;
}

const Folder* HeldFolder(const std::string& path, FileId id) {
    struct Held {
        std::string path;
        Folder folder;
    };
    thread_local Held t_held;
    // A hit compares the path and the id recorded at opening, without a system call. The pointer
    // is good until this thread asks for another folder, as the assignment below closes the held
    // one.
    if (t_held.folder && t_held.path == path && IdOf(t_held.folder.Info()) == id) return &t_held.folder;
    Folder opened;
    if (Folder::Open(path, opened) || IdOf(opened.Info()) != id) return nullptr;
    t_held = Held{path, std::move(opened)};
    return &t_held.folder;
}

int OpenBeneath(int folder, const std::string& relative, int flags) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    return static_cast<int>(::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how));
}

bool IsPlainRelative(std::string_view relative) {
    if (relative.empty()) return false;
    for (std::size_t from = 0;;) {
        const std::size_t slash = relative.find('/', from);
        // At the last part `slash` is npos and substr cuts the count to what is left. "a/" fails
        // here, as its last part is empty.
        const std::string_view part = relative.substr(from, slash - from);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        from = slash + 1;
    }
}

bool RealPathOf(int fd, std::string& path) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink cuts a long path without saying so, so a full buffer counts as a failure. Pipes and
    // sockets have names such as "pipe:[7]", with no leading slash.
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof buffer || buffer[0] != '/') return false;
    path.assign(buffer, static_cast<std::size_t>(length));
    return true;
}

bool IsBelow(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.size() > 1 && path.starts_with('/');
    // The slash check keeps "/a/bc" from counting as below "/a/b", and the size check asks for at
    // least one character after that slash.
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}
