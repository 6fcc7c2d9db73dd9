#include "cli/input_file.h"

#include <fcntl.h>

#include "cli/page_output.h"

namespace {

// A source of a walk may have been swapped for a link to a device since the
// walk saw it, and the open of some devices acts (a watchdog starts, a serial
// line is raised). It is looked at through an O_PATH descriptor, which opens
// nothing, and then opened as that same file through /proc; the path itself
// only where there is no /proc.
std::error_code OpenRegular(const std::string& path, UniqueFd& fd, struct stat& info) {
    UniqueFd looked;
    looked.Reset(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!looked) return LastError();
    if (::fstat(looked.Get(), &info) != 0) return LastError();
    if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    const std::error_code failed =
        OpenToRead("/proc/self/fd/" + std::to_string(looked.Get()), ReadSharing::regularWithReaders, fd, info);
    return failed == std::errc::no_such_file_or_directory ? OpenToRead(path, ReadSharing::regularWithReaders, fd, info)
                                                          : failed;
}

}  // namespace

std::error_code InputFile::Open(const std::string& path, bool foundByWalk) {
    const std::error_code failed =
        foundByWalk ? OpenRegular(path, m_fd, m_info) : OpenToRead(path, ReadSharing::withReaders, m_fd, m_info);
    return Took(failed, path, foundByWalk);
}

std::error_code InputFile::OpenFound(const Folder& root, const std::string& relative, const std::string& path,
                                     bool& inside) {
    constexpr ReadSharing kSharing = ReadSharing::regularWithReaders;
    const int opened = OpenBeneath(root.Descriptor(), relative, ReadFlags(kSharing));
    inside = opened >= 0;
    if (!inside) return Open(path, true);  // a link on the way, or none to be found: as the path says
    return Took(AdoptToRead(opened, kSharing, m_fd, m_info), path, true);
}

std::error_code InputFile::Took(std::error_code failed, const std::string& path, bool foundByWalk) {
    if (failed) {
        const bool irregular = foundByWalk && failed == std::errc::invalid_argument && !S_ISREG(m_info.st_mode);
        return irregular ? PageRefusal::notRegularFile : failed;
    }
    m_file.Attach(m_fd.Get(), path);
    return {};
}
