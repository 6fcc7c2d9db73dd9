#pragma once
// A file written under a name of its own until it is complete, then renamed
// into place. Whatever ends it early removes it: a failure (the object goes
// without being renamed) or SIGINT, SIGTERM or SIGHUP, after which the signal
// ends the program as it would have anyway. Any number of threads may each
// hold some at once.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();  // closes, and removes the file unless it was renamed

    // Creates a new empty file, open for writing, in `folder` (empty: the
    // current one) under a hidden name that no other file has; never through
    // a link. It gets `mode` less the umask.
    std::error_code Create(const std::filesystem::path& folder, mode_t mode);
    int Descriptor() const { return m_fd; }

    // Closes the file; a write-back error the system reports on the way.
    std::error_code Close();
    // Gives the file the name `path`, replacing what had that name (a link
    // is replaced, not followed). From then on it is no longer removed.
    std::error_code RenameTo(const std::string& path);

private:
    void Unlist();

    std::string m_path;
    int m_fd = -1;
    int m_slot = -1;  // where the signal handler finds m_path; -1 when not listed
};
