#pragma once
// Small POSIX pieces that the command line's files share.

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

inline std::error_code LastError() { return {errno, std::generic_category()}; }

inline bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A descriptor that is closed with its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(-1); }

    void Reset(int fd) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Takes an flock (LOCK_SH or LOCK_EX) without waiting. Busy when another
// program holds the file against it. Where the file system keeps no locks
// (EBADF or ENOLCK, as on some network file systems) the file goes unlocked.
inline std::error_code TryLock(int fd, int operation) {
    if (::flock(fd, operation | LOCK_NB) == 0 || errno == EBADF || errno == ENOLCK) return {};
    return errno == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy) : LastError();
}
