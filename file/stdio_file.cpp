#include "file/stdio_file.h"

#include <cstring>
#include <new>

#include "file/exceptions.h"

CStdioFile::~CStdioFile() { (void)Release(); }

bool CStdioFile::Open(const std::string& path, unsigned flags, std::error_code* error) {
    (void)Release();
    const auto mode = (flags & modeCreate) ? OsFile::Mode::createEmpty : OsFile::Mode::readExisting;
    const std::error_code failure = m_file.Open(path, mode);
    if (error) *error = failure;
    if (failure) return false;
    m_path = path;
    return true;
}

void CStdioFile::Attach(OsFile::Handle handle, std::string name) {
    (void)Release();
    m_file.Attach(handle, false);
    m_path = std::move(name);
}

bool CStdioFile::ReadString(std::string_view& line) {
    while (!m_lines.NextLine(line)) {
        if (m_atEnd || m_lines.ended()) return m_lines.LastLine(line);
        const std::span<char> room = m_lines.Room();
        const std::size_t got = Read(room.data(), room.size());
        if (got == 0) m_atEnd = true;
        m_lines.Commit(got);
    }
    return true;
}

std::size_t CStdioFile::Read(char* into, std::size_t size) {
    std::error_code error;
    const long long got = m_file.Read(into, size, error);
    if (got < 0) throw CFileException(CFileException::read, m_path, error);
    return static_cast<std::size_t>(got);
}

void CStdioFile::Rewind() {
    if (const std::error_code error = m_file.Rewind()) throw CFileException(CFileException::read, m_path, error);
}

// `text` does not fit behind what is buffered, or no buffer exists yet: what
// is buffered goes out, then `text` is buffered, or written at once when it
// would fill the buffer on its own.
void CStdioFile::FlushAndBuffer(std::string_view text) {
    if (!m_pending) {
        m_pending.reset(new char[kWriteBuffer]);  // uninitialised, as Emscripten's library has no make_unique_for_overwrite
        m_pendingCapacity = kWriteBuffer;
    }
    Flush();
    if (text.size() < kWriteBuffer) {
        std::memcpy(m_pending.get(), text.data(), text.size());
        m_pendingSize = text.size();
    } else if (const std::error_code error = m_file.Write(text.data(), text.size())) {
        throw CFileException(CFileException::write, m_path, error);
    }
}

void CStdioFile::Write(std::string_view text) {
    Flush();
    if (const std::error_code error = m_file.Write(text.data(), text.size()))
        throw CFileException(CFileException::write, m_path, error);
}

// A failed write drops what was buffered: those bytes cannot be placed, and
// a later attempt would only write them out of order.
void CStdioFile::Flush() {
    if (m_pendingSize == 0) return;
    const std::error_code error = m_file.Write(m_pending.get(), m_pendingSize);
    m_pendingSize = 0;
    if (error) throw CFileException(CFileException::write, m_path, error);
}

void CStdioFile::Close() {
    if (const std::error_code error = Release()) throw CFileException(CFileException::write, m_path, error);
}

std::error_code CStdioFile::Release() noexcept {
    std::error_code error;
    if (m_pendingSize != 0) {
        error = m_file.Write(m_pending.get(), m_pendingSize);
        m_pendingSize = 0;
    }
    const std::error_code closeError = m_file.Close();
    m_lines.Reset();
    m_atEnd = false;
    return error ? error : closeError;
}
