/*
 * Keeps one keyword table in globals: a malloc block of slots and an index over it. Load frees the
 * old table, runs a callback that adds the entries, then writes the end mark and builds the index;
 * on an error it frees what was built. Lookups ask the index alone, so block and index must be
 * replaced together.
 */
#include "convert/keyword_table.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "convert/keyword_index.h"
#include "file/exceptions.h"
#include "file/line_buffer.h"
#include "file/stdio_file.h"

char* g_pKeywords = nullptr;
std::int32_t g_nKeywordCapacity = 0;
std::int32_t g_nKeywordCount = 0;

namespace {

KeywordIndex s_index;

// Makes sure slot g_nKeywordCount exists. Raises std::bad_alloc.
void EnsureFreeSlot() {
    constexpr std::size_t step = std::size_t{kKeywordSlotsPerStep} * kKeywordSlotSize;
    if (g_pKeywords == nullptr) {
        g_pKeywords = static_cast<char*>(std::malloc(step));
        if (g_pKeywords == nullptr) throw std::bad_alloc();
        g_nKeywordCapacity = kKeywordSlotsPerStep;
    } else if (g_nKeywordCount == g_nKeywordCapacity) {
        const std::size_t size = std::size_t(g_nKeywordCapacity) * kKeywordSlotSize;
        // The first 100 slots take 6400 bytes; the next step asks for 12800. A failed realloc
        // keeps the old block, which g_pKeywords still holds for Load to free.
        char* grown = static_cast<char*>(std::realloc(g_pKeywords, size + step));
        if (grown == nullptr) throw std::bad_alloc();
        g_pKeywords = grown;
        g_nKeywordCapacity += kKeywordSlotsPerStep;
    }
}

void AddEntry(std::string_view line) {
    if (line.size() >= kKeywordSlotSize) return;
    EnsureFreeSlot();
    char* slot = g_pKeywords + std::size_t(g_nKeywordCount) * kKeywordSlotSize;
    std::memcpy(slot, line.data(), line.size());
    // malloc and realloc do not zero new bytes, so the terminator is written here.
    slot[line.size()] = '\0';
    ++g_nKeywordCount;
}

void EndTable() {
    // The end mark needs a slot of its own: 100 entries fill the block, and this grows it to 200.
    EnsureFreeSlot();
    g_pKeywords[std::size_t(g_nKeywordCount) * kKeywordSlotSize] = '\0';  // the end mark
    ++g_nKeywordCount;
    s_index.Build(g_pKeywords);
}

// Fills the table with `fill`, which adds the entries; on failure no table is left.
template <class Fill>
std::error_code Load(Fill&& fill) {
    // Freed before reading, so a failed load does not bring the previous table back.
    FreeKeywordTable();
    std::error_code error;
    try {
        error = fill();
        if (!error) EndTable();
    } catch (const CFileException& failure) {
        error = failure.m_osError ? failure.m_osError : std::make_error_code(std::errc::io_error);
    } catch (const std::bad_alloc&) {
        error = std::make_error_code(std::errc::not_enough_memory);
    }
    if (error) FreeKeywordTable();
    return error;
}

}  // namespace

std::error_code LoadKeywordTableFrom(const char* path) {
    CStdioFile file;
    std::error_code error;
    if (!file.Open(path, CStdioFile::modeRead, &error)) {
        // Load is not reached on this path, so the old table is dropped here.
        FreeKeywordTable();
        return error;
    }
    return LoadKeywordTableFrom(file);
}

std::error_code LoadKeywordTableFrom(CStdioFile& file) {
    return Load([&file] {
        std::string_view line;
        while (file.ReadString(line)) AddEntry(line);
        return std::error_code();
    });
}

std::error_code LoadKeywordTableFromBytes(std::string_view bytes) {
    return Load([bytes] {
        LineBuffer lines;
        lines.Feed(bytes, AddEntry);
        std::string_view last;
        if (lines.LastLine(last)) AddEntry(last);
        return std::error_code();
    });
}

void LoadKeywordTable() {
    if (LoadKeywordTableFrom("preset.txt")) std::exit(1);
}

bool IsKeyword(std::string_view word) { return s_index.Contains(word); }

const KeywordIndex& LoadedKeywords() { return s_index; }

// Can be called with no table loaded, as free ignores null.
void FreeKeywordTable() {
    std::free(g_pKeywords);
    g_pKeywords = nullptr;
    g_nKeywordCapacity = 0;
    g_nKeywordCount = 0;
    s_index.Clear();
}
