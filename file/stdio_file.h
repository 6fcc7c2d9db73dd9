#pragma once
// A buffered file opened for exclusive use: no other program can open it
// while this object holds it, and opening fails while another program holds it.
//
// Reading is line by line with the conventions of a text-mode C runtime (see
// LineBuffer), or raw. Writing is untranslated.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "file/line_buffer.h"
#include "file/os_file.h"

class CStdioFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,    // an existing file, read line by line
        modeCreate = 0x1000,  // created, or an existing file emptied; written untranslated
    };

    CStdioFile() = default;
    CStdioFile(const CStdioFile&) = delete;
    CStdioFile& operator=(const CStdioFile&) = delete;
    ~CStdioFile();  // closes an open file; errors are swallowed here

    // Opens `path`. Fails (false, nothing raised) when the file cannot be
    // opened, names a folder or another non-regular file, or is held by
    // another program. `error`, when given, receives the reason.
    bool Open(const std::string& path, unsigned flags, std::error_code* error = nullptr);

    // Takes over an already open descriptor (standard input or output) under
    // the given display name. No lock is taken.
    void Attach(OsFile::Handle handle, std::string name);

    // Delivers the next line in `line`, valid until the next call, with
    // LineBuffer::kSlack readable bytes after it. False when no line is left.
    // Raises CFileException (read) on a read error.
    bool ReadString(std::string_view& line);

    // Reads up to `size` bytes as they are, past the line reading (use one or
    // the other); 0 at the end. Raises CFileException (read) on a read error.
    std::size_t Read(char* into, std::size_t size);
    // The next Read starts at the first byte again (not for ReadString's
    // lines). Raises CFileException (read) on a pipe.
    void Rewind();

    // Buffers `text`. Raises CFileException (write) when a write fails.
    void WriteString(std::string_view text) {
        if (m_pendingCapacity != 0 && text.size() <= m_pendingCapacity - m_pendingSize) {
            std::memcpy(m_pending.get() + m_pendingSize, text.data(), text.size());
            m_pendingSize += text.size();
        } else {
            FlushAndBuffer(text);
        }
    }

    // Writes what is buffered, then `text` at once, for a writer that has a
    // buffer of its own. Raises CFileException (write) when that fails.
    void Write(std::string_view text);

    // Writes out what is buffered and closes. Raises CFileException (write)
    // when that fails; the file is closed all the same.
    void Close();

private:
    static constexpr std::size_t kWriteBuffer = VARNIM_STDIO_BUFFER;

    void FlushAndBuffer(std::string_view text);
    void Flush();
    // Writes out what is buffered, closes and forgets the file; the first error on the way.
    std::error_code Release() noexcept;

    OsFile m_file;
    std::string m_path;

    // Read side: the lines read but not delivered; m_atEnd once a read gave 0.
    LineBuffer m_lines;
    bool m_atEnd = false;

    // Write side: the first m_pendingSize bytes of m_pending are not written
    // yet. The buffer is allocated by the first write.
    std::unique_ptr<char[]> m_pending;
    std::size_t m_pendingCapacity = 0;
    std::size_t m_pendingSize = 0;
};
