#include "convert/keyword_table.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "framework/exceptions.h"
#include "framework/stdio_file.h"

char* g_pKeywords = nullptr;
std::int32_t g_nKeywordCapacity = 0;
std::int32_t g_nKeywordCount = 0;

namespace {

// A hash index over the slots that a walk from slot 0 to the first empty
// entry would visit, built once per load, so that a lookup costs O(1)
// instead of a walk of the whole table for every word of a file. Most words
// of a source are no keyword; the table of first bytes and lengths turns
// most of them away before any hashing.
class KeywordIndex {
public:
    void Build() {
        m_lengthsByFirst.fill(0);
        m_buckets.clear();
        std::size_t entries = 0;
        while (SlotText(entries)[0] != '\0') ++entries;
        std::size_t size = 16;
        while (size < entries * 4) size *= 2;  // mostly empty: a miss ends at the first probe
        m_buckets.assign(size, Bucket{});
        m_mask = size - 1;
        for (std::size_t slot = 0; slot < entries; ++slot) {
            const std::string_view entry(SlotText(slot), ::strnlen(SlotText(slot), kKeywordSlotSize));
            if (Contains(entry)) continue;  // a listed duplicate adds nothing
            m_lengthsByFirst[static_cast<unsigned char>(entry[0])] |= std::uint64_t{1} << entry.size();
            std::size_t at = Hash(entry) & m_mask;
            while (m_buckets[at].length != 0) at = (at + 1) & m_mask;
            m_buckets[at] = Bucket{static_cast<std::uint32_t>(slot), static_cast<std::uint8_t>(entry.size())};
        }
    }

    void Clear() {
        m_buckets.clear();
        m_lengthsByFirst.fill(0);
    }

    bool Contains(std::string_view word) const {
        if (word.empty() || word.size() >= kKeywordSlotSize ||
            !(m_lengthsByFirst[static_cast<unsigned char>(word[0])] >> word.size() & 1))
            return false;
        for (std::size_t at = Hash(word) & m_mask; m_buckets[at].length != 0; at = (at + 1) & m_mask) {
            const Bucket& bucket = m_buckets[at];
            if (bucket.length == word.size() && std::memcmp(SlotText(bucket.slot), word.data(), word.size()) == 0)
                return true;
        }
        return false;
    }

private:
    struct Bucket {
        std::uint32_t slot = 0;
        std::uint8_t length = 0;  // 0: free; entries are never empty
    };

    static const char* SlotText(std::size_t slot) { return g_pKeywords + slot * kKeywordSlotSize; }

    // Every byte counts: the entries of a long list often share first byte,
    // last byte and length (kw1 ... kw99999), and a hash of those alone put
    // them all in a few chains, making the load quadratic.
    static std::size_t Hash(std::string_view word) {
        std::uint32_t hash = 2166136261u;  // FNV-1a
        for (const char c : word) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        return hash;
    }

    std::vector<Bucket> m_buckets;
    std::size_t m_mask = 0;
    // Bit n of entry b: some entry is n bytes long and begins with byte b.
    std::array<std::uint64_t, 256> m_lengthsByFirst{};
};

KeywordIndex s_index;

// Makes sure slot g_nKeywordCount exists. False when memory runs out.
bool EnsureFreeSlot() {
    constexpr std::size_t step = std::size_t{kKeywordSlotsPerStep} * kKeywordSlotSize;
    if (g_pKeywords == nullptr) {
        g_pKeywords = static_cast<char*>(std::malloc(step));
        if (g_pKeywords == nullptr) return false;
        g_nKeywordCapacity = kKeywordSlotsPerStep;
    } else if (g_nKeywordCount == g_nKeywordCapacity) {
        const std::size_t size = std::size_t(g_nKeywordCapacity) * kKeywordSlotSize;
        char* grown = static_cast<char*>(std::realloc(g_pKeywords, size + step));
        if (grown == nullptr) return false;
        g_pKeywords = grown;
        g_nKeywordCapacity += kKeywordSlotsPerStep;
    }
    return true;
}

std::error_code FillTable(CStdioFile& file) {
    std::string_view line;
    for (;;) {
        if (!EnsureFreeSlot()) return std::make_error_code(std::errc::not_enough_memory);
        if (!file.ReadString(line)) break;
        if (line.size() >= kKeywordSlotSize) continue;
        char* slot = g_pKeywords + std::size_t(g_nKeywordCount) * kKeywordSlotSize;
        std::memcpy(slot, line.data(), line.size());
        slot[line.size()] = '\0';
        ++g_nKeywordCount;
    }
    g_pKeywords[std::size_t(g_nKeywordCount) * kKeywordSlotSize] = '\0';  // the end mark
    ++g_nKeywordCount;
    s_index.Build();
    return {};
}

}  // namespace

std::error_code LoadKeywordTableFrom(const char* path) {
    FreeKeywordTable();
    g_nKeywordCount = 0;
    g_nKeywordCapacity = 0;
    CStdioFile file;
    std::error_code error;
    if (!file.Open(path, CStdioFile::modeRead, &error)) return error;
    try {
        error = FillTable(file);
        if (!error) file.Close();
    } catch (const CFileException& failure) {
        error = std::error_code(failure.m_lOsError ? failure.m_lOsError : EIO, std::system_category());
    } catch (const std::bad_alloc&) {
        error = std::make_error_code(std::errc::not_enough_memory);
    }
    if (error) {
        FreeKeywordTable();
        g_nKeywordCount = 0;
        g_nKeywordCapacity = 0;
    }
    return error;
}

void LoadKeywordTable() {
    if (LoadKeywordTableFrom("preset.txt")) std::exit(1);
}

bool IsKeyword(std::string_view word) { return s_index.Contains(word); }

void FreeKeywordTable() {
    std::free(g_pKeywords);
    g_pKeywords = nullptr;
    s_index.Clear();
}
