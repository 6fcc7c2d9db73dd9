#pragma once
// A hash index over a table of 64-byte keyword slots, built once per load, so
// that a lookup costs O(1) instead of a walk of the whole table. It answers
// exactly as a walk from slot 0 to the first empty entry would.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "convert/keyword_table.h"

class KeywordIndex {
public:
    // Indexes the entries of `slots` before its first empty one. The slots
    // must stay as they are until Clear or the next Build.
    void Build(const char* slots);
    void Clear();

    // Most words of a source are no keyword: the tables of first and last
    // bytes by length turn most of them away before any hashing.
    bool Contains(std::string_view word) const { return MayContain(word) && Holds(word); }

private:
    bool MayContain(std::string_view word) const {
        return !word.empty() && word.size() < kKeywordSlotSize &&
               (m_lengthsByFirst[static_cast<unsigned char>(word.front())] >> word.size() & 1) &&
               (m_lengthsByLast[static_cast<unsigned char>(word.back())] >> word.size() & 1);
    }
    bool Holds(std::string_view word) const;
    const char* SlotText(std::size_t slot) const;

    struct Bucket {
        std::uint32_t slot = 0;
        std::uint8_t length = 0;  // 0: free; entries are never empty
    };

    const char* m_slots = nullptr;
    std::vector<Bucket> m_buckets;
    std::size_t m_mask = 0;
    // Bit n of entry b: some entry is n bytes long and begins (ends) with byte b.
    std::array<std::uint64_t, 256> m_lengthsByFirst{};
    std::array<std::uint64_t, 256> m_lengthsByLast{};
};
