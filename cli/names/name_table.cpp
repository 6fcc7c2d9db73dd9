/*
 * Builds and searches an immutable table of names. The constructor sorts the definitions, lays the
 * names end to end in one string and the definitions in one array, then enters each name in an
 * open-addressing hash table. Lookups hash the word, probe from its bucket and return an id, which
 * indexes the arrays of ends and starts.
 */
#include "cli/names/name_table.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint64_t Mix(std::uint64_t x) {  // splitmix64's finalizer
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9u;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBu;
    return x ^ x >> 31;
}

}  // namespace

// Eight bytes at a time; the bytes after the word are masked off.
std::uint64_t NameTable::Hash(std::string_view padded) {
    std::uint64_t hash = padded.size();
    std::size_t at = 0;
    for (; at + 8 <= padded.size(); at += 8) {
        std::uint64_t part;
        std::memcpy(&part, padded.data() + at, 8);
        hash = Mix(hash ^ part);
    }
    // The last 1 to 7 bytes are loaded as a full eight, which is why a word needs padding behind
    // it. For 11 bytes `filled` is 3 and the shift 40, leaving a mask of 0xFFFFFF; the shift stays
    // between 8 and 56.
    if (at < padded.size()) {
        std::uint64_t part;
        std::memcpy(&part, padded.data() + at, 8);
        const std::size_t filled = padded.size() - at;
        hash = Mix(hash ^ (part & (~std::uint64_t{0} >> (64 - 8 * filled))));
    }
    return hash;
}

NameTable::NameTable(std::vector<FoundDefinition> found) {
    // Sorting brings equal names and equal definitions together, so that comparing with the one
    // before finds repeats.
    if (!std::is_sorted(found.begin(), found.end(), InTableOrder)) std::sort(found.begin(), found.end(), InTableOrder);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const bool named = i != 0 && found[i].name == found[i - 1].name;  // already
        if (named && found[i].where == found[i - 1].where) continue;      // each definition once
        if (!named) {
            m_text += found[i].name;
            m_nameEnds.push_back(m_text.size());
            m_starts.push_back(static_cast<std::uint32_t>(m_definitions.size()));
        }
        m_definitions.push_back(found[i].where);
    }
    // Closes the last name's range; Size() counts on this extra entry.
    m_starts.push_back(static_cast<std::uint32_t>(m_definitions.size()));
    // Makes the last name's bytes hashable in place, too.
    m_text.append(kPadding, '\0');

    // A power of two, so that a mask replaces the division, and at least twice the names, so that
    // probing meets a free bucket: 20 names get 64.
    std::size_t buckets = 16;
    while (buckets < Size() * 2) buckets *= 2;
    m_buckets.assign(buckets, Bucket{});
    m_mask = buckets - 1;
    for (std::uint32_t id = 0; id < Size(); ++id) {
        const std::uint64_t hash = Hash(Name(id));
        std::size_t at = hash & m_mask;
        while (m_buckets[at].id != 0) at = (at + 1) & m_mask;
        m_buckets[at] = {id + 1, static_cast<std::uint32_t>(hash >> 32)};
    }
}

std::string_view NameTable::Name(std::uint32_t id) const {
    const std::size_t begin = id == 0 ? 0 : m_nameEnds[id - 1];
    return std::string_view(m_text).substr(begin, m_nameEnds[id] - begin);
}

std::span<const Definition> NameTable::Definitions(std::uint32_t id) const {
    return std::span(m_definitions).subspan(m_starts[id], m_starts[id + 1] - m_starts[id]);
}

bool NameTable::DefinedAt(std::uint32_t id, std::uint32_t file, std::uint32_t line) const {
    const std::span<const Definition> all = Definitions(id);
    // The kind is just a filler for the search; the test after it compares file and line.
    const auto first = std::lower_bound(all.begin(), all.end(), Definition{file, line, NameKind{}});
    return first != all.end() && first->file == file && first->line == line;
}

std::optional<std::uint32_t> NameTable::FindPadded(std::string_view word) const {
    // A default-made table has no bucket to probe.
    if (m_buckets.empty()) return std::nullopt;
    const std::uint64_t hash = Hash(word);
    const auto check = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t at = hash & m_mask; m_buckets[at].id != 0; at = (at + 1) & m_mask) {
        if (m_buckets[at].check != check) continue;
        const std::uint32_t id = m_buckets[at].id - 1;
        // Different words can share the check, so the bytes decide.
        if (Name(id) == word) return id;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> NameTable::Find(std::string_view word) const {
    std::string padded(word);
    // The copy provides the readable bytes that `word` itself may lack.
    padded.append(kPadding, '\0');
    return FindPadded(std::string_view(padded).substr(0, word.size()));
}
