#pragma once
// A buffered file opened for exclusive use: no other program can open it
// while this object holds it, and opening fails while another program holds it.
//
// Reading is line by line with the conventions of a text-mode C runtime:
// LF and CR LF end a line (the end is not delivered), a lone CR is an ordinary
// byte, a Ctrl-Z byte ends the file, and a line end at the very end of the file
// adds no empty line. No byte is converted. Writing is untranslated.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "framework/os_file.h"

class CStdioFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,       // existing file, read only, text lines
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,     // create, or empty an existing file
        typeBinary = 0x8000,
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
    void WriteString(std::string_view text);

    // Writes out what is buffered and closes. Raises CFileException (diskFull)
    // when that fails; the file is closed all the same.
    void Close();

    const std::string& GetFilePath() const { return m_path; }

private:
    bool Fill();
    void Flush();
    void Release() noexcept;

    OsFile m_file;
    std::string m_path;

    // Read side: bytes [m_begin, m_end) of m_buffer are read but not delivered.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_atEnd = false;

    // Write side.
    std::string m_pending;
};
