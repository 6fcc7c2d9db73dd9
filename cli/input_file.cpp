#include "cli/input_file.h"

#include "cli/page_output.h"

std::error_code InputFile::Open(const std::string& path, bool foundByWalk) {
    const ReadSharing sharing = foundByWalk ? ReadSharing::regularWithReaders : ReadSharing::withReaders;
    if (const std::error_code failed = OpenToRead(path, sharing, m_fd, m_info)) {
        const bool irregular = foundByWalk && failed == std::errc::invalid_argument && !S_ISREG(m_info.st_mode);
        return irregular ? PageRefusal::notRegularFile : failed;
    }
    m_file.Attach(m_fd.Get(), path);
    return {};
}
