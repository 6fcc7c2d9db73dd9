/*
 * Builds a KeywordSet from a path, an open file or bytes in memory. The loaders end in Load,
 * passing it a callback that feeds lines to a KeywordSetBuilder; Load then finishes the set, or
 * turns an exception into an error code. The index is built once, over the final slots, because
 * growing the vector may move them.
 */
#include "convert/keyword_set.h"

#include <cstring>
#include <new>

#include "file/exceptions.h"
#include "file/line_buffer.h"
#include "file/stdio_file.h"

// Moving the vector hands over its block, so the slots keep the addresses the index was built on;
// the source is left matching nothing.
KeywordSet::KeywordSet(KeywordSet&& other) noexcept
    : m_slots(std::move(other.m_slots)), m_index(std::move(other.m_index)) {
    other.m_slots.clear();
    other.m_index.Clear();
}

KeywordSet& KeywordSet::operator=(KeywordSet&& other) noexcept {
    // Without this, the clears below would empty the set itself.
    if (this == &other) return *this;
    m_slots = std::move(other.m_slots);
    m_index = std::move(other.m_index);
    other.m_slots.clear();
    other.m_index.Clear();
    return *this;
}

// Lines "a", "b", "", "c" make five slots with the end mark, and give 2.
std::size_t KeywordSet::Entries() const {
    std::size_t entries = 0;
    while (entries < SlotCount() && m_slots[entries * kSlotSize] != '\0') ++entries;
    return entries;
}

// Fills a set line by line. Raises std::bad_alloc.
class KeywordSetBuilder {
public:
    void Add(std::string_view line) {
        // 63 bytes is the longest line that leaves room for the terminating zero.
        if (line.size() >= KeywordSet::kSlotSize) return;
        const std::size_t at = m_set.m_slots.size();
        m_set.m_slots.resize(at + KeywordSet::kSlotSize);
        std::memcpy(m_set.m_slots.data() + at, line.data(), line.size());  // the rest of the slot is zero
    }

    KeywordSet Finish() {
        m_set.m_slots.resize(m_set.m_slots.size() + KeywordSet::kSlotSize);  // the end mark
        m_set.m_index.Build(m_set.m_slots.data());
        return std::move(m_set);
    }

private:
    KeywordSet m_set;
};

namespace {

// The set that `fill` adds the lines of, or why there is none.
template <class Fill>
KeywordLoad Load(Fill&& fill) {
    KeywordLoad load;
    try {
        KeywordSetBuilder builder;
        fill(builder);
        // Assigned last, so a throw on the way leaves the set empty.
        load.set = builder.Finish();
    } catch (const CFileException& failure) {
        load.error = failure.m_osError ? failure.m_osError : std::make_error_code(std::errc::io_error);
    } catch (const std::bad_alloc&) {
        load.error = std::make_error_code(std::errc::not_enough_memory);
    }
    return load;
}

}  // namespace

KeywordLoad LoadKeywordSet(const std::string& path) {
    CStdioFile file;
    KeywordLoad load;
    if (!file.Open(path, CStdioFile::modeRead, &load.error)) return load;
    return LoadKeywordSet(file);
}

KeywordLoad LoadKeywordSet(CStdioFile& file) {
    return Load([&file](KeywordSetBuilder& builder) {
        std::string_view line;
        while (file.ReadString(line)) builder.Add(line);
    });
}

KeywordLoad KeywordSetFromBytes(std::string_view bytes) {
    return Load([bytes](KeywordSetBuilder& builder) {
        LineBuffer lines;
        lines.Feed(bytes, [&builder](std::string_view line) { builder.Add(line); });
        std::string_view last;
        if (lines.LastLine(last)) builder.Add(last);
    });
}
