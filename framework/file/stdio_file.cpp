#include "framework/file/stdio_file.h"

#include <cstring>
#include <new>

#include "framework/file/exceptions.h"

namespace {

constexpr char kCtrlZ = 0x1A;

}  // namespace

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

// Reads one more chunk behind the undelivered bytes, growing the buffer when
// a line fills it. False once the end of the file (or a Ctrl-Z) is reached.
bool CStdioFile::Fill() {
    if (m_atEnd) return false;
    if (m_begin > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_capacity - m_end < kReadChunk) {
        const std::size_t grown = m_capacity == 0 ? kReadChunk : m_capacity * 2;
        char* bigger = static_cast<char*>(std::realloc(m_buffer.get(), grown));
        if (bigger == nullptr) throw std::bad_alloc();
        (void)m_buffer.release();  // realloc has moved or freed it
        m_buffer.reset(bigger);
        m_capacity = grown;
    }
    std::error_code error;
    const long long got = m_file.Read(m_buffer.get() + m_end, m_capacity - m_end, error);
    if (got < 0) throw CFileException(CFileException::generic, m_path, error);
    if (got == 0) {
        m_atEnd = true;
        return false;
    }
    char* fresh = m_buffer.get() + m_end;
    if (const void* stop = std::memchr(fresh, kCtrlZ, static_cast<std::size_t>(got))) {
        m_end += static_cast<std::size_t>(static_cast<const char*>(stop) - fresh);
        m_atEnd = true;
    } else {
        m_end += static_cast<std::size_t>(got);
    }
    return true;
}

bool CStdioFile::ReadString(std::string_view& line) {
    std::size_t searched = m_begin;
    for (;;) {
        const char* base = m_buffer.get();
        const void* lf = searched < m_end ? std::memchr(base + searched, '\n', m_end - searched) : nullptr;
        if (lf) {
            std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - (base + m_begin));
            // CR LF is one line end; a CR anywhere else is a byte of its line.
            const bool crLf = length > 0 && base[m_begin + length - 1] == '\r';
            line = std::string_view(base + m_begin, length - crLf);
            m_begin += length + 1;
            return true;
        }
        searched = m_end - m_begin;  // offset survives the move to the front in Fill
        if (!Fill()) break;
        searched += m_begin;
    }
    if (m_begin == m_end) return false;
    line = std::string_view(m_buffer.get() + m_begin, m_end - m_begin);
    m_begin = m_end;
    return true;
}

// `text` does not fit behind what is buffered, or no buffer exists yet: what
// is buffered goes out, then `text` is buffered, or written at once when it
// would fill the buffer on its own.
void CStdioFile::FlushAndBuffer(std::string_view text) {
    if (!m_pending) {
        m_pending = std::make_unique_for_overwrite<char[]>(kWriteBuffer);
        m_pendingCapacity = kWriteBuffer;
    }
    Flush();
    if (text.size() < kWriteBuffer) {
        std::memcpy(m_pending.get(), text.data(), text.size());
        m_pendingSize = text.size();
    } else if (const std::error_code error = m_file.Write(text.data(), text.size())) {
        throw CFileException(CFileException::diskFull, m_path, error);
    }
}

// A failed write drops what was buffered: those bytes cannot be placed, and
// a later attempt would only write them out of order.
void CStdioFile::Flush() {
    if (m_pendingSize == 0) return;
    const std::error_code error = m_file.Write(m_pending.get(), m_pendingSize);
    m_pendingSize = 0;
    if (error) throw CFileException(CFileException::diskFull, m_path, error);
}

void CStdioFile::Close() {
    if (const std::error_code error = Release()) throw CFileException(CFileException::diskFull, m_path, error);
}

std::error_code CStdioFile::Release() noexcept {
    std::error_code error;
    if (m_pendingSize != 0) {
        error = m_file.Write(m_pending.get(), m_pendingSize);
        m_pendingSize = 0;
    }
    const std::error_code closeError = m_file.Close();
    m_buffer.reset();
    m_capacity = m_begin = m_end = 0;
    m_atEnd = false;
    return error ? error : closeError;
}
