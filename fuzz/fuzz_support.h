#pragma once
// What the fuzz targets share: an in-memory file that the engine opens by
// name or reads by descriptor, and a way to stop on a broken promise.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "convert/keyword_set.h"

// Ends the run with a message; libFuzzer keeps the input that did it.
#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

class MemoryFile {
public:
    MemoryFile() : m_fd(::memfd_create("varnim-fuzz", 0)) { FUZZ_CHECK(m_fd >= 0); }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int fd() const { return m_fd; }
    // A name that opens this file afresh.
    std::string path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

    // Replaces the contents and rewinds.
    void Assign(std::string_view bytes) {
        FUZZ_CHECK(::ftruncate(m_fd, 0) == 0);
        FUZZ_CHECK(::pwrite(m_fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
        Rewind();
    }
    void Rewind() { FUZZ_CHECK(::lseek(m_fd, 0, SEEK_SET) == 0); }

    std::string Contents() const {
        std::string bytes;
        char piece[65536];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(m_fd, piece, sizeof piece, at);
            FUZZ_CHECK(got >= 0);
            if (got == 0) return bytes;
            bytes.append(piece, static_cast<std::size_t>(got));
            at += got;
        }
    }

private:
    int m_fd;
};

// The keyword set of `lines` (LF-ended).
inline KeywordSet KeywordsOf(std::string_view lines) {
    KeywordLoad load = KeywordSetFromBytes(lines);
    FUZZ_CHECK(!load.error);
    return std::move(load.set);
}
