#pragma once
// A buffered file opened for exclusive use: no other program can open it
// while this object holds it, and opening fails while another program holds it.
//
// Reading is line by line with the conventions of a text-mode C runtime:
// LF and CR LF end a line (the end is not delivered), a lone CR is an ordinary
// byte, a Ctrl-Z byte ends the file, and a line end at the very end of the file
// adds no empty line. No byte is converted. Writing is untranslated.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "framework/file/os_file.h"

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

    // Delivers the next line in `line`, valid until the next call. False when
    // no line is left. Raises CFileException (generic) on a read error.
    bool ReadString(std::string_view& line);

    // Buffers `text`. Raises CFileException (diskFull) when a write fails.
    // Inline, as the coloring writes each line in several small pieces.
    void WriteString(std::string_view text) {
        if (m_pendingCapacity != 0 && text.size() <= m_pendingCapacity - m_pendingSize) {
            std::memcpy(m_pending.get() + m_pendingSize, text.data(), text.size());
            m_pendingSize += text.size();
        } else {
            FlushAndBuffer(text);
        }
    }

    // Writes out what is buffered and closes. Raises CFileException (diskFull)
    // when that fails; the file is closed all the same.
    void Close();

private:
// The fuzz build sets a few bytes, so that short inputs cross buffer edges.
#ifndef VARNIM_STDIO_BUFFER
#define VARNIM_STDIO_BUFFER (256 * 1024)
#endif
    static constexpr std::size_t kReadChunk = VARNIM_STDIO_BUFFER;
    static constexpr std::size_t kWriteBuffer = VARNIM_STDIO_BUFFER;

    struct FreeBuffer {
        void operator()(char* buffer) const { std::free(buffer); }
    };

    bool Fill();
    void FlushAndBuffer(std::string_view text);
    void Flush();
    // Writes out what is buffered, closes and forgets the file; the first error on the way.
    std::error_code Release() noexcept;

    OsFile m_file;
    std::string m_path;

    // Read side: bytes [m_begin, m_end) of m_buffer are read but not delivered.
    // From malloc, so that a long line grows it with realloc, which can move
    // the pages instead of copying them and holding both blocks at once.
    std::unique_ptr<char, FreeBuffer> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_atEnd = false;

    // Write side: the first m_pendingSize bytes of m_pending are not written
    // yet. The buffer is allocated by the first write.
    std::unique_ptr<char[]> m_pending;
    std::size_t m_pendingCapacity = 0;
    std::size_t m_pendingSize = 0;
};
