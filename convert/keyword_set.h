#pragma once
// A set of short byte strings read from a list with one per line, as the
// keyword list is: each line as it stands (no trimming, no case folding), a
// line of 64 bytes or more left out (it could never match), and the first
// empty line ending the set: the lines after it are kept but never match.
//
// The lines lie in 64-byte slots, each zero-terminated, in list order and
// ended by an empty slot; an index over them answers a lookup at once. A set
// does not change once loaded, so any number of threads may use it.

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "convert/keyword_index.h"

class CStdioFile;

class KeywordSet {
public:
    static constexpr std::size_t kSlotSize = KeywordIndex::kSlotSize;  // the terminating zero included
    // Readable bytes a word needs after it for ContainsPadded.
    static constexpr std::size_t kPadding = KeywordIndex::kPadding;

    KeywordSet() = default;  // no entry: nothing matches
    KeywordSet(KeywordSet&& other) noexcept;
    KeywordSet& operator=(KeywordSet&& other) noexcept;

    // True when an entry before the first empty line equals `word`, byte for byte.
    bool Contains(std::string_view word) const { return m_index.Contains(word); }
    // The same for a word with kPadding readable bytes after it, for lookups in a loop.
    bool ContainsPadded(std::string_view word) const { return m_index.ContainsPadded(word); }

    // The slots, the end mark included; null for a set never loaded.
    const char* Slots() const { return m_slots.empty() ? nullptr : m_slots.data(); }
    std::size_t SlotCount() const { return m_slots.size() / kSlotSize; }
    std::size_t SlotCapacity() const { return m_slots.capacity() / kSlotSize; }
    // The entries that can match: those before the first empty one.
    std::size_t Entries() const;

private:
    friend class KeywordSetBuilder;

    std::vector<char> m_slots;
    KeywordIndex m_index;  // over m_slots
};

// A loaded set, or why none could be loaded (the set is then empty).
struct KeywordLoad {
    KeywordSet set;
    std::error_code error;
};

// The list at `path`: it cannot be opened or read, or memory runs out.
KeywordLoad LoadKeywordSet(const std::string& path);
// The same for a list that its caller has opened; it is read to the end, not closed.
KeywordLoad LoadKeywordSet(CStdioFile& file);
// The same for a list held in memory, read by the same line rules.
KeywordLoad KeywordSetFromBytes(std::string_view bytes);
