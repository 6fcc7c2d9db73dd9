#include "cli/input_file.h"

std::error_code InputFile::Open(const std::string& path) {
    if (const std::error_code failed = OpenToRead(path, ReadSharing::withReaders, m_fd, m_info)) return failed;
    m_file.Attach(m_fd.Get(), path);
    return {};
}
