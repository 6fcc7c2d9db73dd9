#pragma once
// The operating system's side of a file: open with exclusive use, raw reads
// and writes, close. Implemented once per platform.

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

class OsFile {
public:
    // A POSIX descriptor, or a Windows HANDLE stored as an integer.
    using Handle = std::intptr_t;
    static constexpr Handle invalid = -1;

    enum class Mode { readExisting, createEmpty };

    OsFile() = default;
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;
    ~OsFile() { Close(); }

    std::error_code Open(const std::string& path, Mode mode);
    void Attach(Handle handle, bool owned) { m_handle = handle; m_owned = owned; }
    bool IsOpen() const { return m_handle != invalid; }

    // Bytes read, 0 at the end; -1 on error with `error` set.
    long long Read(char* into, std::size_t size, std::error_code& error);
    // Writes all of `size` bytes or fails.
    std::error_code Write(const char* from, std::size_t size);
    // The next read starts at the file's first byte; fails on a pipe.
    std::error_code Rewind();
    std::error_code Close();

private:
    Handle m_handle = invalid;
    bool m_owned = true;
};
