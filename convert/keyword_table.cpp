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
// of a source are no keyword; the tables of first and last bytes by length
// turn most of them away before any hashing.
class KeywordIndex {
public:
    void Build() {
        m_lengthsByFirst.fill(0);
        m_lengthsByLast.fill(0);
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
            m_lengthsByFirst[static_cast<unsigned char>(entry.front())] |= std::uint64_t{1} << entry.size();
            m_lengthsByLast[static_cast<unsigned char>(entry.back())] |= std::uint64_t{1} << entry.size();
            std::size_t at = Hash(entry) & m_mask;
            while (m_buckets[at].length != 0) at = (at + 1) & m_mask;
            m_buckets[at] = Bucket{static_cast<std::uint32_t>(slot), static_cast<std::uint8_t>(entry.size())};
        }
    }

    void Clear() {
        m_buckets.clear();
        m_lengthsByFirst.fill(0);
        m_lengthsByLast.fill(0);
    }

    bool Contains(std::string_view word) const { return MayContain(word) && Holds(word); }

private:
    bool MayContain(std::string_view word) const {
        return !word.empty() && word.size() < kKeywordSlotSize &&
               (m_lengthsByFirst[static_cast<unsigned char>(word.front())] >> word.size() & 1) &&
               (m_lengthsByLast[static_cast<unsigned char>(word.back())] >> word.size() & 1);
    }

    // Kept out of line, so that the words that MayContain turns away (most)
    // cost no more than its few instructions.
    [[gnu::noinline]] bool Holds(std::string_view word) const {
        for (std::size_t at = Hash(word) & m_mask; m_buckets[at].length != 0; at = (at + 1) & m_mask) {
            const Bucket& bucket = m_buckets[at];
            if (bucket.length == word.size() && std::memcmp(SlotText(bucket.slot), word.data(), word.size()) == 0)
                return true;
        }
        return false;
    }

    struct Bucket {
        std::uint32_t slot = 0;
        std::uint8_t length = 0;  // 0: free; entries are never empty
    };

    static const char* SlotText(std::size_t slot) { return g_pKeywords + slot * kKeywordSlotSize; }

    // Every byte counts: the entries of a long list often share first byte,
    // last byte and length (kw1 ... kw99999), and a hash of those alone put
    // them all in a few chains, making the load quadratic. A word of up to 16
    // bytes (nearly every word) is read as two overlapping integers that
    // together hold all of its bytes, instead of byte by byte.
    static std::size_t Hash(std::string_view word) {
        const char* p = word.data();
        const std::size_t n = word.size();
        std::uint64_t head;
        std::uint64_t tail;
        if (n > 16) {
            std::uint64_t hash = 14695981039346656037u;  // FNV-1a
            for (const char c : word) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
            return static_cast<std::size_t>(hash);
        } else if (n >= 8) {
            head = Load<std::uint64_t>(p);
            tail = Load<std::uint64_t>(p + n - 8);
        } else if (n >= 4) {
            head = Load<std::uint32_t>(p);
            tail = Load<std::uint32_t>(p + n - 4);
        } else {
            head = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
                   static_cast<unsigned char>(p[n - 1]) << 16;
            tail = 0;
        }
        // Odd multipliers (from murmur3's finalizer) spread each byte over the high bits, kept by the shift.
        const std::uint64_t mixed = (head * 0xff51afd7ed558ccdu) ^ (tail * 0xc4ceb9fe1a85ec53u) ^ n;
        return static_cast<std::size_t>(mixed ^ mixed >> 32);
    }

    template <class Integer>
    static std::uint64_t Load(const char* bytes) {
        Integer value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    std::vector<Bucket> m_buckets;
    std::size_t m_mask = 0;
    // Bit n of entry b: some entry is n bytes long and begins (ends) with byte b.
    std::array<std::uint64_t, 256> m_lengthsByFirst{};
    std::array<std::uint64_t, 256> m_lengthsByLast{};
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
