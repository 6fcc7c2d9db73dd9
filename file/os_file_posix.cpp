#include "file/os_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "file/posix_file.h"

namespace {

// An output just opened, held for exclusive use and emptied. Only once the
// lock is held, so a file that another program holds is left as it was. An
// output that is empty already is not truncated: on ext4 a truncate, even of
// an empty file, makes the close write the new data out at once, which costs
// a small file more than converting it.
std::error_code PrepareOutput(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return LastError();
    if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    // An output fifo opened read-write is never drained: writing would hang.
    if (S_ISFIFO(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    if (const std::error_code busy = LockExclusively(fd)) return busy;
    if (!S_ISREG(info.st_mode)) {
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return LastError();
    } else if (info.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        return LastError();
    }
    return {};
}

}  // namespace

std::error_code OsFile::Open(const std::string& path, Mode mode) {
    Close();
    UniqueFd fd;
    if (mode == Mode::readExisting) {
        struct stat info {};
        if (const std::error_code failed = OpenToRead(path, ReadSharing::exclusive, fd, info)) return failed;
    } else {
        // O_NONBLOCK keeps the open of a fifo from waiting for a reader; such
        // a file is refused anyway.
        fd.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
        if (!fd) return LastError();
        if (const std::error_code failed = PrepareOutput(fd.Get())) return failed;
    }
    m_handle = fd.Release();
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

std::error_code OsFile::Rewind() {
    return ::lseek(static_cast<int>(m_handle), 0, SEEK_SET) == 0 ? std::error_code{} : LastError();
}

std::error_code OsFile::Close() {
    if (m_handle == invalid) return {};
    const int fd = static_cast<int>(m_handle);
    m_handle = invalid;
    if (!m_owned) return {};
    return ::close(fd) == 0 ? std::error_code{} : LastError();
}
