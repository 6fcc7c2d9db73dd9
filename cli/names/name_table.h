#pragma once
// The names a tree defines, each with its definitions: built once from what
// ctags found, then only read, by any number of threads. A name's number is
// its place in byte order, so that the same names give the same numbers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/names/definitions.h"
#include "convert/word_links.h"

class NameTable {
public:
    // Readable bytes a word needs after it for FindPadded.
    static constexpr std::size_t kPadding = WordLinks::kPadding;

    NameTable() = default;
    // Each definition once, a name's in the order of their sources and lines.
    explicit NameTable(std::vector<FoundDefinition> found);

    std::size_t Size() const { return m_starts.empty() ? 0 : m_starts.size() - 1; }
    std::string_view Name(std::uint32_t id) const;
    std::span<const Definition> Definitions(std::uint32_t id) const;
    // Whether `id` is defined at `line` of `file`.
    bool DefinedAt(std::uint32_t id, std::uint32_t file, std::uint32_t line) const;

    std::optional<std::uint32_t> Find(std::string_view word) const;
    // The same for a word with kPadding readable bytes after it, for lookups in a loop.
    std::optional<std::uint32_t> FindPadded(std::string_view word) const;

private:
    static std::uint64_t Hash(std::string_view padded);

    std::string m_text;                      // the names, one after another
    std::vector<std::size_t> m_nameEnds;  // in m_text, by id
    std::vector<std::uint32_t> m_starts;     // of each id's definitions, and their end
    std::vector<Definition> m_definitions;
    struct Bucket {
        std::uint32_t id = 0;    // plus one; 0: free
        std::uint32_t check = 0;  // the hash's high half, to pass over most others at once
    };
    std::vector<Bucket> m_buckets;
    std::size_t m_mask = 0;
};
