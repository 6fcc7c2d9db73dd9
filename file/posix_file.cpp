/*
 * Opens a file for reading: flags follow from the sharing mode, then the type check and the lock
 * work on the open descriptor, so the file examined is the one that will be read.
 */
#include "file/posix_file.h"

#include <fcntl.h>

namespace {

std::error_code CheckAndLock(int fd, ReadSharing sharing, struct stat& info) {
    if (::fstat(fd, &info) != 0) return LastError();
    if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    // Tested before locking, so a refused file is never locked; a fifo opened with O_NONBLOCK gets
    // here without waiting and is turned away.
    if (sharing != ReadSharing::withReaders && !S_ISREG(info.st_mode))
        return std::make_error_code(std::errc::invalid_argument);
    return sharing == ReadSharing::exclusive ? LockExclusively(fd) : LockWherePossible(fd, LOCK_SH);
}

}  // namespace

std::error_code LockExclusively(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    return errno == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy) : LastError();
}

int ReadFlags(ReadSharing sharing) {
    // O_NONBLOCK keeps the open of a fifo from waiting for a writer; for a
    // regular file it means nothing and is left on.
    const int mode = sharing == ReadSharing::withReaders ? O_NOCTTY : O_NONBLOCK | O_NOCTTY;
    return O_RDONLY | O_CLOEXEC | mode;
}

std::error_code OpenToRead(const std::string& path, ReadSharing sharing, UniqueFd& fd, struct stat& info) {
    const int opened = ::open(path.c_str(), ReadFlags(sharing));
    if (opened < 0) return LastError();
    return AdoptToRead(opened, sharing, fd, info);
}

std::error_code AdoptToRead(int opened, ReadSharing sharing, UniqueFd& fd, struct stat& info) {
    UniqueFd held;
    held.Reset(opened);
    if (const std::error_code failed = CheckAndLock(held.Get(), sharing, info)) return failed;
    // Reset closes whatever fd held before. On the failure return above, fd keeps its old
    // descriptor and the destructor of held closes the new one.
    fd.Reset(held.Release());
    return {};
}
