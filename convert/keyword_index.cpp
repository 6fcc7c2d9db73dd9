#include "convert/keyword_index.h"

#include <cstring>

namespace {

template <class Integer>
std::uint64_t Load(const char* bytes) {
    Integer value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Every byte counts: the entries of a long list often share first byte, last
// byte and length (kw1 ... kw99999), and a hash of those alone put them all
// in a few chains, making the load quadratic. A word of up to 16 bytes
// (nearly every word) is read as two overlapping integers that together hold
// all of its bytes, instead of byte by byte.
std::size_t Hash(std::string_view word) {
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

}  // namespace

const char* KeywordIndex::SlotText(std::size_t slot) const { return m_slots + slot * kKeywordSlotSize; }

void KeywordIndex::Build(const char* slots) {
    Clear();
    m_slots = slots;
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

void KeywordIndex::Clear() {
    m_slots = nullptr;
    m_buckets.clear();
    m_mask = 0;
    m_lengthsByFirst.fill(0);
    m_lengthsByLast.fill(0);
}

bool KeywordIndex::Holds(std::string_view word) const {
    for (std::size_t at = Hash(word) & m_mask; m_buckets[at].length != 0; at = (at + 1) & m_mask) {
        const Bucket& bucket = m_buckets[at];
        if (bucket.length == word.size() && std::memcmp(SlotText(bucket.slot), word.data(), word.size()) == 0)
            return true;
    }
    return false;
}
