#include "cli/input_file.h"

#include <fcntl.h>

#include "cli/page_output.h"

std::error_code InputFile::Open(const std::string& path, bool foundByWalk) {
    m_fd.Reset(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (foundByWalk ? O_NONBLOCK : 0)));
    if (!m_fd || ::fstat(m_fd.Get(), &m_info) != 0) return LastError();
    if (S_ISDIR(m_info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (foundByWalk && !S_ISREG(m_info.st_mode)) return PageRefusal::notRegularFile;
    if (const std::error_code busy = TryLock(m_fd.Get(), LOCK_SH)) return busy;
    m_file.Attach(m_fd.Get(), path);
    return {};
}
