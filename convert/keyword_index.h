#pragma once
// A hash index over a block of 64-byte keyword slots, built once per load, so
// that a lookup costs O(1) instead of a walk of the whole block. It answers
// exactly as a walk from slot 0 to the first empty entry would.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

class KeywordIndex {
public:
    // Bytes of one slot: an entry of up to 63 bytes and its terminating zero.
    static constexpr std::size_t kSlotSize = 64;
    // Readable bytes a word needs after it for ContainsPadded.
    static constexpr std::size_t kPadding = 16;

    // Indexes the entries of `slots` before its first empty one. The slots
    // must stay as they are until Clear or the next Build.
    void Build(const char* slots);
    void Clear();

    bool Contains(std::string_view word) const;
    // The same for a word with kPadding readable bytes after it. Most words
    // of a source are no keyword: the lengths of the entries by first and
    // by last byte turn most of them away before any hashing.
    bool ContainsPadded(std::string_view word) const { return MayContain(word) && HoldsPadded(word); }

private:
    static constexpr std::size_t kHeadBytes = 16;

    // A word's first 16 bytes, zero after its end, as two integers.
    struct Head {
        std::uint64_t part[2];
        bool operator==(const Head&) const = default;
    };

    bool MayContain(std::string_view word) const {
        const std::uint32_t lengths = m_lengthsByFirst[static_cast<unsigned char>(word.front())] &
                                      m_lengthsByLast[static_cast<unsigned char>(word.back())];
        return word.size() < kSlotSize && (lengths >> (word.size() % 32) & 1) != 0;
    }

    // Inline, like the rest of a lookup: it runs for about a third of all words.
    bool HoldsPadded(std::string_view word) const {
        const Head head = HeadOf(word.data(), word.size());
        for (std::size_t at = Hash(head, word) >> m_shift; m_buckets[at].length != 0; at = (at + 1) & m_mask) {
            const Bucket& bucket = m_buckets[at];
            if (bucket.length != word.size() || !(bucket.head == head)) continue;
            if (word.size() <= kHeadBytes ||
                std::memcmp(SlotText(bucket.slot) + kHeadBytes, word.data() + kHeadBytes, word.size() - kHeadBytes) == 0)
                return true;
        }
        return false;
    }

    static Head HeadOf(const char* padded, std::size_t size) {
        Head head;
        std::memcpy(head.part, padded, kHeadBytes);
        const std::size_t filled = size < kHeadBytes ? size : kHeadBytes;
        for (std::size_t i = 0; i < 2; ++i) head.part[i] &= kHeadMasks[filled].part[i];
        return head;
    }

    // Every byte counts: the entries of a long list often share first byte,
    // last byte and length (kw1 ... kw99999), and a hash of those alone would
    // put them all in a few chains, making the load quadratic. Beyond 16
    // bytes the last 16 count too. One odd multiplier for each part, so that
    // equal parts in different places differ; the bucket is taken from the
    // top bits, which every bit of the parts reaches. Short, as a lookup
    // waits for it: about a seventh of all words get this far.
    static std::uint64_t Hash(const Head& head, std::string_view word) {
        const auto spread = [](const std::uint64_t (&part)[2], std::uint64_t more) {
            return part[0] * 0x9E3779B97F4A7C15u ^ (part[1] ^ more) * 0xC2B2AE3D27D4EB4Fu;
        };
        std::uint64_t hash = spread(head.part, word.size());
        if (word.size() > kHeadBytes) [[unlikely]] {
            std::uint64_t tail[2];
            std::memcpy(tail, word.data() + word.size() - kHeadBytes, kHeadBytes);
            hash = spread(tail, hash >> 32) ^ hash;
        }
        return hash;
    }

    // The bytes of a head that a word of n bytes fills, by n.
    static constexpr auto kHeadMasks = [] {
        std::array<Head, kHeadBytes + 1> masks{};
        for (std::size_t n = 0; n <= kHeadBytes; ++n)
            for (std::size_t i = 0; i < n; ++i) masks[n].part[i / 8] |= std::uint64_t{0xFF} << (i % 8 * 8);
        return masks;
    }();

    const char* SlotText(std::size_t slot) const { return m_slots + slot * kSlotSize; }

    struct Bucket {
        Head head{};
        std::uint32_t slot = 0;
        std::uint8_t length = 0;  // 0: free; entries are never empty
    };

    const char* m_slots = nullptr;
    std::vector<Bucket> m_buckets;
    std::size_t m_mask = 0;
    int m_shift = 63;  // a hash's top bits that number the buckets
    // Bit n % 32 of entry b: some entry is n bytes long and begins (ends)
    // with byte b. 32 bits, so that a 32-bit processor tests it in one go.
    std::array<std::uint32_t, 256> m_lengthsByFirst{};
    std::array<std::uint32_t, 256> m_lengthsByLast{};
};
