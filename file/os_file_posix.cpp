#include "file/os_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

}  // namespace

// Exclusive use is a non-blocking flock taken right after the open. The
// output is emptied only once the lock is held, so a file that another
// program holds is left as it was. An output that is empty already is not
// truncated: on ext4 a truncate, even of an empty file, makes the close write
// the new data out at once, which costs a small file more than converting it.
std::error_code OsFile::Open(const std::string& path, Mode mode) {
    Close();
    // O_NONBLOCK keeps the open of a fifo from waiting for a writer; such a
    // file is refused below anyway. For a regular file it means nothing and
    // is left on.
    const int flags = mode == Mode::readExisting ? O_RDONLY | O_NONBLOCK
                                                  : O_RDWR | O_CREAT | O_NONBLOCK;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return LastError();

    std::error_code error;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = LastError();
    } else if (S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
    } else if ((mode == Mode::readExisting && !S_ISREG(info.st_mode)) || S_ISFIFO(info.st_mode)) {
        // An output fifo opened read-write is never drained: writing would hang.
        error = std::make_error_code(std::errc::invalid_argument);
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy)
                                     : LastError();
    } else if (S_ISREG(info.st_mode) && mode == Mode::createEmpty && info.st_size > 0 &&
               ::ftruncate(fd, 0) != 0) {
        error = LastError();
    } else if (!S_ISREG(info.st_mode) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = LastError();
    }
    if (error) {
        ::close(fd);
        return error;
    }
    m_handle = fd;
    m_owned = true;
    return {};
}

long long OsFile::Read(char* into, std::size_t size, std::error_code& error) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(m_handle), into, size);
        if (got >= 0) return got;
        if (errno != EINTR) {
            error = LastError();
            return -1;
        }
    }
}

std::error_code OsFile::Write(const char* from, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(static_cast<int>(m_handle), from, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        from += put;
        size -= static_cast<std::size_t>(put);
    }
    return {};
}

std::error_code OsFile::Close() {
    if (m_handle == invalid) return {};
    const int fd = static_cast<int>(m_handle);
    m_handle = invalid;
    if (!m_owned) return {};
    return ::close(fd) == 0 ? std::error_code{} : LastError();
}
