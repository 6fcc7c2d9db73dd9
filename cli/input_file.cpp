#include "cli/input_file.h"

#include "cli/page_output.h"

std::error_code InputFile::Open(const std::string& path, bool foundByWalk) {
    const ReadSharing sharing = foundByWalk ? ReadSharing::regularWithReaders : ReadSharing::withReaders;
    return Took(OpenToRead(path, sharing, m_fd, m_info), path, foundByWalk);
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
