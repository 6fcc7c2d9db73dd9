/*
 * Fills and empties the hash table and the two tables of lengths that a lookup asks first, and
 * pads words that come without readable bytes after them.
 */
#include "convert/keyword_index.h"

#include <cstring>

void KeywordIndex::Build(const char* slots) {
    Clear();
    m_slots = slots;
    std::size_t entries = 0;
    while (SlotText(entries)[0] != '\0') ++entries;
    std::size_t size = 16;
    m_shift = 64 - 4;
    // Size and shift move together: 5 entries need 20, so size 32 and shift 59, whose top 5 bits
    // number buckets 0 to 31.
    while (size < entries * 4) {  // mostly empty: a miss ends at the first probe
        size *= 2;
        --m_shift;
    }
    m_buckets.assign(size, Bucket{});
    m_mask = size - 1;
    for (std::size_t slot = 0; slot < entries; ++slot) {
        // A slot holds 64 bytes: its text is readable 16 bytes past any entry.
        const std::string_view entry(SlotText(slot), ::strnlen(SlotText(slot), kSlotSize));
        if (Contains(entry)) continue;  // a listed duplicate adds nothing
        const Head head = HeadOf(entry.data(), entry.size());
        // Lengths 3 and 35 share bit 3, so this may let a miss through but never turns an entry
        // away.
        m_lengthsByFirst[static_cast<unsigned char>(entry.front())] |= std::uint32_t{1} << (entry.size() % 32);
        m_lengthsByLast[static_cast<unsigned char>(entry.back())] |= std::uint32_t{1} << (entry.size() % 32);
        std::size_t at = Hash(head, entry) >> m_shift;
        while (m_buckets[at].length != 0) at = (at + 1) & m_mask;
        m_buckets[at] = Bucket{head, static_cast<std::uint32_t>(slot), static_cast<std::uint8_t>(entry.size())};
    }
}

void KeywordIndex::Clear() {
    m_slots = nullptr;
    m_buckets.clear();
    m_mask = 0;
    m_shift = 63;
    // With no bits set, MayContain refuses each word before the emptied buckets are indexed.
    m_lengthsByFirst.fill(0);
    m_lengthsByLast.fill(0);
}

bool KeywordIndex::Contains(std::string_view word) const {
    if (word.empty() || !MayContain(word)) return false;
    // MayContain has limited the word to 63 bytes, so it fits.
    char padded[kSlotSize + kPadding];
    word.copy(padded, word.size());
    return HoldsPadded(std::string_view(padded, word.size()));
}

