#pragma once
// A file that the command line reads: a source or the keyword list.
//
// It is read alongside other readers (ReadSharing::withReaders): a shared
// flock keeps out a program that locks the file to write it, and the open
// fails at once while another program holds the file exclusively.

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "cli/folder.h"
#include "file/posix_file.h"
#include "file/stdio_file.h"

class InputFile {
public:
    // The reason when `path` cannot be opened; device_or_resource_busy
    // when another program holds it. A file `foundByWalk` is opened without
    // waiting (a fifo swapped in would wait for ever) and must be a regular
    // file: PageRefusal::notRegularFile otherwise.
    std::error_code Open(const std::string& path, bool foundByWalk = false);
    // As Open(path, true) for the source `relative` that a walk found below
    // `root`, opened in `root`'s descriptor when no link is on its way: then
    // `inside` is set, as it lies inside `root` whatever was swapped since.
    std::error_code OpenFound(const Folder& root, const std::string& relative, const std::string& path, bool& inside);

    // The lines of the file. A failed read raises CFileException naming the path.
    CStdioFile& Lines() { return m_file; }
    // What fstat says of the open file.
    const struct stat& Info() const { return m_info; }
    int Descriptor() const { return m_fd.Get(); }

private:
    // What an open that gave `failed` means, the file attached when it worked.
    std::error_code Took(std::error_code failed, const std::string& path, bool foundByWalk);

    UniqueFd m_fd;
    struct stat m_info {};
    CStdioFile m_file;  // declared last: let go before m_fd is closed
};
