#pragma once
// The POSIX side of the file layer: descriptors, locks, and the two ways a
// file is opened to be read.

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

inline std::error_code LastError() { return {errno, std::generic_category()}; }

inline bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file's time in nanoseconds since 1970, held at the ends of the range
// that holds them: a time set centuries away does not overflow.
inline std::int64_t NanosecondsOf(const timespec& time) {
    constexpr std::int64_t kPerSecond = 1'000'000'000;
    constexpr std::int64_t kMostSeconds = INT64_MAX / kPerSecond - 1;
    return std::clamp<std::int64_t>(time.tv_sec, -kMostSeconds, kMostSeconds) * kPerSecond + time.tv_nsec;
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
    // Gives the descriptor up to the caller.
    int Release() { return std::exchange(m_fd, -1); }
    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Takes an flock (LOCK_SH or LOCK_EX) without waiting. Busy when another
// program holds the file against it. Where the file system keeps no locks
// (EBADF or ENOLCK, as on some network file systems) the file goes unlocked.
inline std::error_code LockWherePossible(int fd, int operation) {
    if (::flock(fd, operation | LOCK_NB) == 0 || errno == EBADF || errno == ENOLCK) return {};
    return errno == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy) : LastError();
}

// Takes an exclusive flock without waiting, for the dialog's exclusive use:
// busy when another program holds the file; where the file system keeps no
// locks, the reason, so that the file goes unused.
std::error_code LockExclusively(int fd);

// How a file that is read is shared with other programs.
enum class ReadSharing {
    // The dialog's exclusive use, emulated (LockExclusively); only a regular
    // file, and the open never waits for a fifo's writer.
    exclusive,
    // The command line's: alongside other readers, under a shared flock
    // (LockWherePossible); fifos, pipes and devices are read as they come
    // (a fifo waits for its writer, as with cat).
    withReaders,
    // The command line's for a source that a walk found, which someone else
    // may have put there: as withReaders, but only a regular file, and the
    // open never waits (a fifo swapped in would wait for ever).
    regularWithReaders,
};

// Opens `path` to be read, as `sharing` says; a folder is refused, and
// where only a regular file may be read another file is invalid_argument.
// `fd` then holds the file and `info` what fstat says of it (also of a file
// refused so). device_or_resource_busy when another program holds the file
// against it.
std::error_code OpenToRead(const std::string& path, ReadSharing sharing, UniqueFd& fd, struct stat& info);

// The flags that OpenToRead opens with, for a caller that opens the file its own way.
int ReadFlags(ReadSharing sharing);
// As OpenToRead, for the file `opened` that the caller opened with
// ReadFlags(sharing); the descriptor is taken over, also when it is refused.
std::error_code AdoptToRead(int opened, ReadSharing sharing, UniqueFd& fd, struct stat& info);
