#pragma once
// A file written under a name of its own until it is complete, then renamed
// into place. Whatever ends it early removes it: a failure (the object goes
// without being renamed) or SIGINT, SIGTERM or SIGHUP, after which the signal
// ends the program as it would have anyway. Any number of threads may each
// hold some at once. It is made, renamed and removed in its folder's
// descriptor, never by a path.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <system_error>

class Folder;

class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();  // closes, and removes the file unless it was renamed

    // Creates a new empty file, open for writing, in `folder` under a hidden
    // name that no other file has; never through a link. It gets `mode` less
    // the umask. `folder` must stay open while this object lives.
    std::error_code Create(const Folder& folder, mode_t mode);
    int Descriptor() const { return m_fd; }

    // Closes the file; a write-back error the system reports on the way.
    std::error_code Close();
    // Gives the file the name `name` in its folder, replacing what had that
    // name (a link is replaced, not followed), or only while nothing has it
    // (else an error). From then on it is no longer removed.
    enum class Taking { anyName, freeName };
    std::error_code RenameTo(std::string_view name, Taking taking = Taking::anyName);

private:
    void Unlist();

    int m_folder = -1;
    int m_fd = -1;
    int m_slot = -1;  // where the signal handler finds the name; -1 when not listed
};

// The process id of the run whose temporary file is called `name`
// (".varnim-PID-N.tmp"); 0 when it is no such name.
long RunOfTemporaryName(std::string_view name);
